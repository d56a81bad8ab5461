import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useThemeStore } from "../stores/theme";
import { Chart } from "./Chart";

const option = {
  xAxis: { type: "category", data: ["周一", "周二"] },
  yAxis: { type: "value" },
  series: [{ type: "bar", data: [1, 2] }],
};

// ECharts measures text on a canvas, which jsdom lacks; it copes without.
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() =>
  useThemeStore.setState({
    theme: "system",
    themePreset: "velm",
    effectiveMode: "light",
  }),
);

// jsdom has no layout, so the chart is given a size of its own.
function renderSized(el: React.ReactElement) {
  const width = Object.getOwnPropertyDescriptor(
    HTMLElement.prototype,
    "clientWidth",
  );
  const height = Object.getOwnPropertyDescriptor(
    HTMLElement.prototype,
    "clientHeight",
  );
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    value: 320,
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    value: 200,
  });
  const result = render(el);
  return {
    ...result,
    restore: () => {
      if (width)
        Object.defineProperty(HTMLElement.prototype, "clientWidth", width);
      if (height)
        Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
    },
  };
}

const barFills = (container: HTMLElement) =>
  [...container.querySelectorAll("path")]
    .map((p) => p.getAttribute("fill"))
    .filter((f) => f && f.startsWith("#"));

describe("Chart", () => {
  it("draws in the preset's colour of the current mode and follows a change of mode", async () => {
    useThemeStore.setState({ themePreset: "ember", effectiveMode: "light" });
    const { container, unmount, restore } = renderSized(
      <Chart option={option} description="柱状图" />,
    );
    try {
      // The chart engine is loaded with the first chart.
      await waitFor(() => expect(barFills(container)).toContain("#ea580c"));
      act(() => useThemeStore.setState({ effectiveMode: "dark" }));
      expect(barFills(container)).toContain("#f97316");
      unmount();
    } finally {
      restore();
    }
  });
});

describe("Chart in words", () => {
  it("names itself with its description and shows its values as a table on demand", async () => {
    const description = "提及率趋势：2 条数据系列（通义、整体）";
    const { unmount, restore } = renderSized(
      <Chart
        option={option}
        description={description}
        table={{
          head: ["日期", "通义", "整体"],
          rows: [
            ["12-14", "33%", "40%"],
            ["12-15", "50%", "—"],
          ],
        }}
      />,
    );
    try {
      await waitFor(() =>
        expect(screen.getByRole("img", { name: description })).toBeVisible(),
      );
      expect(screen.queryByRole("table")).toBeNull();
      const toggle = screen.getByRole("button", { name: "查看数据表" });
      await userEvent.click(toggle);
      expect(toggle).toHaveAttribute("aria-expanded", "true");
      const table = screen.getByRole("table", { name: description });
      const cells = within(table)
        .getAllByRole("row")
        .map((r) =>
          [...r.querySelectorAll("th, td")].map((c) => c.textContent),
        );
      expect(cells).toEqual([
        ["日期", "通义", "整体"],
        ["12-14", "33%", "40%"],
        ["12-15", "50%", "—"],
      ]);
      await userEvent.click(screen.getByRole("button", { name: "收起数据表" }));
      expect(screen.queryByRole("table")).toBeNull();
      unmount();
    } finally {
      restore();
    }
  });
});

describe("Chart kinds", () => {
  // A series of a kind the engine was not given is dropped without a word.
  it("draws the rank history's scatter points", async () => {
    const { container, unmount, restore } = renderSized(
      <Chart
        option={{
          xAxis: { type: "category", data: ["a", "b"] },
          yAxis: { type: "value" },
          series: [{ type: "scatter", data: [1, 2] }],
        }}
        description="名次历史"
      />,
    );
    try {
      await waitFor(() =>
        expect(barFills(container).filter((f) => f === "#1d67f0")).toHaveLength(
          2,
        ),
      );
      unmount();
    } finally {
      restore();
    }
  });
});

describe("Chart drawing", () => {
  // Each drawing of a year's chart is tens of milliseconds of script in the
  // window, before the page that shows it can be painted.
  it("draws a new chart once, at its width, when the engine is loaded", async () => {
    const first = renderSized(<Chart option={option} description="柱状图" />);
    try {
      await waitFor(() =>
        expect(barFills(first.container)).not.toHaveLength(0),
      );
      first.unmount();
    } finally {
      first.restore();
    }
    const { echarts } = await import("./chartEngine");
    const probe = echarts.init(document.createElement("div"));
    const setOption = vi.spyOn(Object.getPrototypeOf(probe), "setOption");
    probe.dispose();
    const second = renderSized(<Chart option={option} description="柱状图" />);
    try {
      expect(barFills(second.container)).not.toHaveLength(0);
      expect(setOption).toHaveBeenCalledTimes(1);
      second.unmount();
    } finally {
      second.restore();
      setOption.mockRestore();
    }
  });
});
