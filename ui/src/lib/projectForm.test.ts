import { describe, expect, it } from "vitest";
import { EMPTY_FORM, fieldsOf, sameSites, sitesOf } from "./projectForm";

describe("project form", () => {
  it.each([
    { name: "", brandName: "  飞鹤  ", stored: "飞鹤" },
    { name: "   ", brandName: "飞鹤", stored: "飞鹤" },
    { name: " 奶粉线 ", brandName: "飞鹤", stored: "奶粉线" },
  ])(
    "name '$name' with brand '$brandName' is stored as '$stored'",
    ({ name, brandName, stored }) => {
      expect(fieldsOf({ ...EMPTY_FORM, name, brandName }).name).toBe(stored);
    },
  );

  it("splits lists on mixed commas and keeps the brand name as typed", () => {
    const f = fieldsOf({
      ...EMPTY_FORM,
      brandName: " 飞鹤 ",
      aliases: "飞鹤乳业, Feihe，， 星飞帆 ",
      competitors: "伊利，君乐宝",
      website: "  https://feihe.com ",
    });
    expect(f).toMatchObject({
      brandName: " 飞鹤 ",
      aliases: ["飞鹤乳业", "Feihe", "星飞帆"],
      competitors: ["伊利", "君乐宝"],
      website: "https://feihe.com",
    });
  });

  it("keeps the sites of listed competitors that have one", () => {
    const form = {
      ...EMPTY_FORM,
      competitors: "伊利，君乐宝",
      sites: {
        伊利: " https://yili.com ",
        君乐宝: "  ",
        已删除的竞品: "https://gone.example",
      },
    };
    expect(sitesOf(form)).toEqual({ 伊利: "https://yili.com" });
  });

  it.each([
    [{}, {}, true],
    [{ a: "x" }, { a: "x" }, true],
    [{ a: "x" }, { a: "y" }, false],
    [{ a: "x" }, {}, false],
    [{}, { a: "x" }, false],
    [{ a: "x" }, { b: "x" }, false],
  ])("sameSites(%j, %j) is %s", (a, b, same) => {
    expect(sameSites(a, b)).toBe(same);
  });
});
