import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { UpdateCheckResult } from "../api";
import { useUpdateStore } from "../stores/update";
import { deferred, flush, mockBackend } from "../test/backend";
import { UpdatePopup } from "./UpdatePopup";

const update = (over: Partial<UpdateCheckResult> = {}): UpdateCheckResult => ({
  has_update: true,
  current_version: "0.1.28",
  latest_version: "0.2.0",
  release_notes: "更快的探测",
  download_url: "https://updates.invalid/Kelvarine-0.2.0.dmg",
  file_size: 52428800,
  checksum: "abc123",
  mandatory: false,
  ...over,
});

beforeEach(() => useUpdateStore.setState({ available: null }));

describe("UpdatePopup", () => {
  it.each([
    { name: "optional", mandatory: false, later: true },
    { name: "mandatory", mandatory: true, later: false },
  ])("an $name update can be postponed: $later", ({ mandatory, later }) => {
    mockBackend();
    useUpdateStore.setState({ available: update({ mandatory }) });
    render(<UpdatePopup />);
    expect(
      screen.getByRole("dialog", { name: "发现新版本 v0.2.0" }),
    ).toHaveTextContent("当前 v0.1.28");
    expect(
      screen.getByText("安装包 50.0 MB · 下载完成后自动安装并重启"),
    ).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "稍后" }) !== null).toBe(later);
    expect(screen.queryByRole("button", { name: "稍后提醒" }) !== null).toBe(
      later,
    );
  });

  it("downloads with the manifest's address and checksum, shows progress, then installs the file", async () => {
    const backend = mockBackend();
    const download = deferred<string>();
    backend.handle("download_update", () => download.promise);
    backend.handle("install_update", () => null);
    useUpdateStore.setState({ available: update() });
    render(<UpdatePopup />);
    await flush();
    await userEvent.click(screen.getByRole("button", { name: "一键升级" }));
    expect(backend.callsOf("download_update")).toEqual([
      {
        url: "https://updates.invalid/Kelvarine-0.2.0.dmg",
        checksum: "abc123",
      },
    ]);
    expect(screen.queryByRole("button", { name: "稍后" })).toBeNull();

    act(() =>
      backend.emit("update-download-progress", {
        downloaded: 1,
        total: 2,
        percentage: 42.7,
        status: "downloading",
        error: null,
      }),
    );
    expect(screen.getByText("下载中 42% · 共 50.0 MB")).toBeInTheDocument();
    act(() =>
      backend.emit("update-download-progress", {
        downloaded: 2,
        total: 2,
        percentage: 100,
        status: "verifying",
        error: null,
      }),
    );
    expect(screen.getByText("正在校验安装包完整性…")).toBeInTheDocument();

    await act(async () =>
      download.resolve(
        "/home/u/Library/Application Support/kelvarine/updates/k.dmg",
      ),
    );
    await waitFor(() =>
      expect(backend.callsOf("install_update")).toEqual([
        {
          filePath:
            "/home/u/Library/Application Support/kelvarine/updates/k.dmg",
        },
      ]),
    );
    expect(screen.getByText("正在安装，软件将自动重启…")).toBeInTheDocument();
  });

  it("offers a retry after a failed download", async () => {
    const backend = mockBackend();
    backend.handle("download_update", () => {
      throw "安装包校验失败";
    });
    useUpdateStore.setState({ available: update() });
    render(<UpdatePopup />);
    await userEvent.click(screen.getByRole("button", { name: "一键升级" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "安装包校验失败",
    );
    expect(screen.getByRole("button", { name: "重新升级" })).toBeEnabled();
    expect(backend.callsOf("install_update")).toHaveLength(0);
  });

  it.each(["downloading", "verifying", "completed"] as const)(
    "ignores %s progress of a download it did not start",
    (status) => {
      const backend = mockBackend();
      useUpdateStore.setState({ available: update() });
      render(<UpdatePopup />);
      act(() =>
        backend.emit("update-download-progress", {
          downloaded: 2,
          total: 2,
          percentage: 100,
          status,
          error: null,
        }),
      );
      // Still idle: it can be postponed and started.
      expect(
        screen.getByText("安装包 50.0 MB · 下载完成后自动安装并重启"),
      ).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "稍后" })).toBeEnabled();
      expect(screen.getByRole("button", { name: "一键升级" })).toBeEnabled();
    },
  );
});
