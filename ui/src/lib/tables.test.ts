import { describe, expect, it } from "vitest";
import { chartColors, platformName } from "./tables";

describe("platformName", () => {
  it.each([
    ["ark", "豆包"],
    ["deepseek", "DeepSeek"],
    ["openai", "openai"],
    ["toString", "toString"],
  ])("%s → %s", (id, name) => {
    expect(platformName(id)).toBe(name);
  });
});

describe("chartColors", () => {
  it.each([
    [
      "ember",
      "light",
      {
        primary: "#ea580c",
        legend: "#64748b",
        axisLine: "#e2e8f0",
        emphasis: "#0f172a",
      },
    ],
    [
      "ember",
      "dark",
      {
        primary: "#f97316",
        legend: "#94a3b8",
        axisLine: "#334155",
        emphasis: "#e2e8f0",
      },
    ],
    ["nonexistent", "light", { primary: "#1d67f0" }],
  ] as const)("%s in %s mode", (preset, mode, expected) => {
    expect(chartColors(preset, mode)).toMatchObject(expected);
  });
});
