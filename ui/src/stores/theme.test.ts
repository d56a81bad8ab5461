import { afterEach, describe, expect, it } from "vitest";
import { THEME_KEY, applyTheme, effectiveModeOf, useThemeStore } from "./theme";

afterEach(() => {
  useThemeStore.setState({ theme: "system", themePreset: "velm" });
});

describe("theme", () => {
  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
  ] as const)(
    "choice %s with a dark system %s is %s",
    (theme, systemDark, mode) => {
      expect(effectiveModeOf(theme, systemDark)).toBe(mode);
    },
  );

  it("stores the three fields under its key with version 0", () => {
    useThemeStore.getState().setTheme("dark");
    useThemeStore.getState().setPreset("violet");
    expect(JSON.parse(localStorage.getItem(THEME_KEY) ?? "null")).toEqual({
      state: { theme: "dark", themePreset: "violet", effectiveMode: "dark" },
      version: 0,
    });
  });

  it("follows the system only while the choice is system", () => {
    const s = useThemeStore.getState();
    s.setTheme("system");
    s.setSystemDark(true);
    expect(useThemeStore.getState().effectiveMode).toBe("dark");
    s.setTheme("light");
    s.setSystemDark(true);
    expect(useThemeStore.getState().effectiveMode).toBe("light");
  });

  it.each([
    ["dark", "dark", "light", "rgb(10, 15, 26)"],
    ["light", "light", "dark", "rgb(248, 250, 252)"],
  ] as const)("applies %s to the root element", (mode, present, absent, bg) => {
    const root = document.createElement("html");
    root.classList.add(absent);
    applyTheme(root, mode, "ember");
    expect(root.classList.contains(present)).toBe(true);
    expect(root.classList.contains(absent)).toBe(false);
    expect(root.getAttribute("data-preset")).toBe("ember");
    expect(root.style.backgroundColor).toBe(bg);
  });
});
