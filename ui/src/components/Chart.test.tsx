import { act, render, waitFor } from "@testing-library/react";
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
      <Chart option={option} />,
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
