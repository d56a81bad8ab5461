import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mockBackend } from "../test/backend";
import { useUpdateStore } from "../stores/update";
import {
  CHECK_INTERVAL_MS,
  FIRST_CHECK_DELAY_MS,
  VISIBLE_AGAIN_DELAY_MS,
  backgroundUpdateCheck,
  startUpdateChecks,
} from "./updateChecks";

const HOUR = 60 * 60 * 1000;

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", {
    value: state,
    configurable: true,
  });
  document.dispatchEvent(new Event("visibilitychange"));
}

describe("update check schedule", () => {
  let stop: () => void = () => {};
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    setVisibility("visible");
  });

  it("checks 20 seconds after start, then every six hours", async () => {
    const check = vi.fn().mockResolvedValue(undefined);
    stop = startUpdateChecks({ check, now: Date.now });
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(check).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("keeps its schedule after a failing check", async () => {
    const check = vi.fn().mockRejectedValue("网络不可用");
    stop = startUpdateChecks({ check, now: Date.now });
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS + CHECK_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("never runs two checks at once", async () => {
    let release!: () => void;
    const check = vi.fn(() => new Promise<void>((r) => (release = r)));
    stop = startUpdateChecks({ check, now: Date.now });
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    // Long after start the page comes back while the first check still hangs.
    setVisibility("hidden");
    setVisibility("visible");
    await vi.advanceTimersByTimeAsync(7 * HOUR);
    expect(check).toHaveBeenCalledTimes(1);
    release();
  });

  it.each([
    {
      name: "six hours after the last check: one more, 30 s later",
      sinceLast: 6 * HOUR,
      expected: 2,
    },
    {
      name: "sooner than six hours: none",
      sinceLast: 6 * HOUR - 60_000,
      expected: 1,
    },
  ])("on becoming visible $name", async ({ sinceLast, expected }) => {
    let clock = 0;
    const check = vi.fn().mockResolvedValue(undefined);
    stop = startUpdateChecks({ check, now: () => clock });
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    clock = sinceLast;
    setVisibility("visible");
    await vi.advanceTimersByTimeAsync(VISIBLE_AGAIN_DELAY_MS);
    expect(check).toHaveBeenCalledTimes(expected);
  });

  it("does not check on becoming visible before the first check", async () => {
    const check = vi.fn().mockResolvedValue(undefined);
    stop = startUpdateChecks({ check, now: () => 10 * HOUR });
    setVisibility("visible");
    // Only the scheduled first check runs; the early visibility adds none.
    await vi.advanceTimersByTimeAsync(VISIBLE_AGAIN_DELAY_MS + 1000);
    expect(check).toHaveBeenCalledTimes(1);
  });
});

describe("background update check", () => {
  beforeEach(() => useUpdateStore.setState({ available: null }));

  const found = {
    has_update: true,
    current_version: "0.1.28",
    latest_version: "0.2.0",
    release_notes: "",
    download_url: "https://updates.invalid/k.dmg",
    file_size: 1,
    checksum: "00",
    mandatory: false,
  };

  it.each([
    {
      name: "automatic checks off: the update server is not asked",
      auto: false,
      result: found,
      asked: 0,
      shown: false,
    },
    {
      name: "no newer version: nothing is shown",
      auto: true,
      result: { ...found, has_update: false },
      asked: 1,
      shown: false,
    },
    {
      name: "a newer version: the pop-up is shown",
      auto: true,
      result: found,
      asked: 1,
      shown: true,
    },
  ])("$name", async ({ auto, result, asked, shown }) => {
    const backend = mockBackend();
    backend.handle("get_update_config", () => ({
      auto_check_on_startup: auto,
      last_check_time: null,
      skip_version: null,
    }));
    backend.handle("check_for_update", () => result);
    await backgroundUpdateCheck();
    expect(backend.callsOf("check_for_update")).toHaveLength(asked);
    expect(useUpdateStore.getState().available !== null).toBe(shown);
  });
});
