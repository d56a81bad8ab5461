import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Tabs } from "./Tabs";

const TABS = [
  { id: "a", label: "任务" },
  { id: "b", label: "日历" },
  { id: "c", label: "历史" },
] as const;
type Id = (typeof TABS)[number]["id"];

function Page({ start = "a" }: { start?: Id }) {
  const [tab, setTab] = useState<Id>(start);
  return (
    <>
      <button>之前</button>
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="视图">
        <p>内容 {tab}</p>
        <button>内容里的按钮</button>
      </Tabs>
    </>
  );
}

const tab = (name: string) => screen.getByRole("tab", { name });
const focusedName = () => document.activeElement?.textContent;

describe("Tabs", () => {
  it.each([
    { start: "a", keys: "{ArrowRight}", shown: "b" },
    { start: "a", keys: "{ArrowRight}{ArrowRight}", shown: "c" },
    { start: "c", keys: "{ArrowRight}", shown: "a" }, // round from the last
    { start: "a", keys: "{ArrowLeft}", shown: "c" }, // round from the first
    { start: "b", keys: "{ArrowLeft}", shown: "a" },
    { start: "b", keys: "{Home}", shown: "a" },
    { start: "a", keys: "{End}", shown: "c" },
  ] as const)(
    "from $start, $keys selects and focuses $shown",
    async ({ start, keys, shown }) => {
      render(<Page start={start} />);
      const label = TABS.find((t) => t.id === start)!.label;
      tab(label).focus();
      await userEvent.keyboard(keys);
      const want = TABS.find((t) => t.id === shown)!.label;
      expect(focusedName()).toBe(want);
      expect(tab(want)).toHaveAttribute("aria-selected", "true");
      expect(screen.getByRole("tabpanel")).toHaveTextContent(`内容 ${shown}`);
    },
  );

  it("is one Tab stop, the selected tab, and Tab goes on into its panel", async () => {
    render(<Page start="b" />);
    screen.getByRole("button", { name: "之前" }).focus();
    await userEvent.tab();
    expect(focusedName()).toBe("日历");
    await userEvent.tab();
    expect(document.activeElement).toBe(
      screen.getByRole("button", { name: "内容里的按钮" }),
    );
    await userEvent.tab({ shift: true });
    expect(focusedName()).toBe("日历");
    expect(TABS.map((t) => tab(t.label).getAttribute("tabindex"))).toEqual([
      "-1",
      "0",
      "-1",
    ]);
  });

  it("ties each tab to the panel and the panel to the selected tab", async () => {
    render(<Page />);
    const panel = screen.getByRole("tabpanel", { name: "任务" });
    for (const t of TABS)
      expect(tab(t.label)).toHaveAttribute("aria-controls", panel.id);
    await userEvent.click(tab("历史"));
    expect(screen.getByRole("tabpanel", { name: "历史" })).toBe(panel);
  });
});
