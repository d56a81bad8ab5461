import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { useThemeStore } from "../../stores/theme";
import { mockBackend } from "../../test/backend";
import { AppearanceSection } from "./AppearanceSection";
import { PrefsSection } from "./PrefsSection";
import { SmtpSection } from "./SmtpSection";
import { UpdateSection } from "./UpdateSection";
import { WebhookSection } from "./WebhookSection";
import { WhiteLabelSection } from "./WhiteLabelSection";

afterEach(() =>
  useThemeStore.setState({
    theme: "system",
    themePreset: "velm",
    effectiveMode: "light",
  }),
);

describe("preferences", () => {
  it.each([
    {
      name: "系统通知",
      key: "notifications_enabled",
      fail: null,
      after: false,
    },
    {
      name: "系统通知",
      key: "notifications_enabled",
      fail: "数据库已锁定",
      after: true,
    },
    {
      name: "关闭时最小化到托盘",
      key: "close_to_tray",
      fail: null,
      after: false,
    },
  ])(
    "switching $name off (failure: $fail)",
    async ({ name, key, fail, after }) => {
      const backend = mockBackend();
      backend.handle("get_app_prefs", () => ({
        close_to_tray: true,
        notifications_enabled: true,
      }));
      backend.handle("plugin:autostart|is_enabled", () => false);
      backend.handle("set_app_pref", () => {
        if (fail) throw fail;
        return null;
      });
      render(<PrefsSection />);
      const sw = await screen.findByRole("switch", { name });
      await waitFor(() => expect(sw).toBeChecked());
      await userEvent.click(sw);
      expect(backend.callsOf("set_app_pref")).toEqual([
        { key, value: "false" },
      ]);
      await waitFor(() => expect((sw as HTMLInputElement).checked).toBe(after));
      if (fail) expect(screen.getByRole("alert")).toHaveTextContent(fail);
    },
  );

  it("switches start at login through the autostart facility", async () => {
    const backend = mockBackend();
    backend.handle("get_app_prefs", () => ({
      close_to_tray: true,
      notifications_enabled: true,
    }));
    backend.handle("plugin:autostart|is_enabled", () => false);
    backend.handle("plugin:autostart|enable", () => null);
    render(<PrefsSection />);
    const sw = screen.getByRole("switch", { name: "开机自动启动" });
    await waitFor(() => expect(sw).toBeEnabled());
    await userEvent.click(sw);
    expect(backend.callsOf("plugin:autostart|enable")).toHaveLength(1);
    expect(sw).toBeChecked();
  });
});

describe("updates", () => {
  it("keeps a version skipped and the last check time when the start-up check is switched", async () => {
    const backend = mockBackend();
    const stored = {
      auto_check_on_startup: true,
      last_check_time: null as number | null,
      skip_version: null as string | null,
    };
    backend.handle("plugin:app|version", () => "0.1.28");
    backend.handle("get_update_config", () => ({ ...stored }));
    backend.handle("set_update_config", (a) => {
      Object.assign(stored, a.config);
      return null;
    });
    render(<UpdateSection />);
    const box = screen.getByRole("checkbox", { name: "启动时自动检查" });
    await waitFor(() => expect(box).toBeChecked());
    // Meanwhile a check ran and the user skipped a version elsewhere.
    stored.last_check_time = 1718000000;
    stored.skip_version = "0.2.0";
    await userEvent.click(box);
    expect(backend.callsOf("set_update_config")).toEqual([
      {
        config: {
          auto_check_on_startup: false,
          last_check_time: 1718000000,
          skip_version: "0.2.0",
        },
      },
    ]);
    expect(box).not.toBeChecked();
  });

  it("checks, downloads with progress, installs, or reports being up to date", async () => {
    const backend = mockBackend();
    backend.handle("plugin:app|version", () => "0.1.28");
    backend.handle("get_update_config", () => ({
      auto_check_on_startup: true,
      last_check_time: null,
      skip_version: null,
    }));
    let latest = true;
    backend.handle("check_for_update", () => ({
      has_update: !latest,
      current_version: "0.1.28",
      latest_version: "0.2.0",
      release_notes: "",
      download_url: "https://updates.invalid/k.dmg",
      file_size: 52428800,
      checksum: "abc",
      mandatory: true,
    }));
    let finishDownload: (p: string) => void = () => {};
    backend.handle(
      "download_update",
      () => new Promise((r) => (finishDownload = r)),
    );
    backend.handle("install_update", () => null);
    render(<UpdateSection />);
    expect(await screen.findByText("当前 v0.1.28")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "检查更新" }));
    expect(await screen.findByText("已是最新版本")).toBeInTheDocument();

    latest = false;
    await userEvent.click(screen.getByRole("button", { name: "检查更新" }));
    expect(await screen.findByText("发现新版本 v0.2.0")).toBeInTheDocument();
    expect(screen.getByText("50.0 MB · 重要更新")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "下载更新" }));
    act(() =>
      backend.emit("update-download-progress", {
        downloaded: 1,
        total: 2,
        percentage: 37.9,
        status: "downloading",
        error: null,
      }),
    );
    expect(screen.getByText("下载中 37%")).toBeInTheDocument();
    await act(async () => finishDownload("/tmp/k.dmg"));
    await userEvent.click(screen.getByRole("button", { name: "安装并重启" }));
    expect(backend.callsOf("install_update")).toEqual([
      { filePath: "/tmp/k.dmg" },
    ]);
  });
});

describe("update reads that fail", () => {
  // Used to be dropped, leaving a blank version or a stale last check.
  it.each([
    {
      name: "the version",
      version: () => {
        throw "Command plugin:app|version not allowed by ACL";
      },
      reread: () => ({
        auto_check_on_startup: true,
        last_check_time: null,
        skip_version: null,
      }),
      check: false,
      told: "Command plugin:app|version not allowed by ACL",
    },
    {
      name: "the configuration after a check",
      version: () => "0.1.28",
      reread: (() => {
        let reads = 0;
        return () => {
          if (++reads > 1) throw "数据库已锁定";
          return {
            auto_check_on_startup: true,
            last_check_time: null,
            skip_version: null,
          };
        };
      })(),
      check: true,
      told: "数据库已锁定",
    },
  ])("$name is told", async ({ version, reread, check, told }) => {
    const backend = mockBackend();
    backend.handle("plugin:app|version", version);
    backend.handle("get_update_config", reread);
    backend.handle("check_for_update", () => ({
      has_update: false,
      current_version: "0.1.28",
      latest_version: "0.1.28",
      release_notes: "",
      download_url: "",
      file_size: 0,
      checksum: "",
      mandatory: false,
    }));
    render(<UpdateSection />);
    if (check) {
      await waitFor(() =>
        expect(
          screen.getByRole("checkbox", { name: "启动时自动检查" }),
        ).toBeChecked(),
      );
      await userEvent.click(screen.getByRole("button", { name: "检查更新" }));
    }
    expect(await screen.findByRole("alert")).toHaveTextContent(told);
  });
});

describe("update progress", () => {
  it("moves only with this section's own download", async () => {
    const backend = mockBackend();
    backend.handle("plugin:app|version", () => "0.1.28");
    backend.handle("get_update_config", () => ({
      auto_check_on_startup: true,
      last_check_time: null,
      skip_version: null,
    }));
    backend.handle("check_for_update", () => ({
      has_update: true,
      current_version: "0.1.28",
      latest_version: "0.2.0",
      release_notes: "",
      download_url: "https://updates.invalid/k.dmg",
      file_size: 0,
      checksum: "abc",
      mandatory: false,
    }));
    render(<UpdateSection />);
    await userEvent.click(screen.getByRole("button", { name: "检查更新" }));
    expect(await screen.findByText("发现新版本 v0.2.0")).toBeInTheDocument();
    // A download started from the pop-up reports its progress.
    act(() =>
      backend.emit("update-download-progress", {
        downloaded: 1,
        total: 2,
        percentage: 50,
        status: "downloading",
        error: null,
      }),
    );
    expect(screen.queryByText(/下载中/)).toBeNull();
    expect(screen.getByRole("button", { name: "下载更新" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "跳过此版本" })).toBeEnabled();
  });
});

describe("SMTP", () => {
  it.each(["0", "70000", "-1", "46.5", "abc"])(
    "refuses the port %j before saving",
    async (port) => {
      const backend = mockBackend();
      backend.handle("get_smtp_settings", () => ({
        host: "",
        port: 465,
        user: "",
        hasPass: false,
        reportTo: "",
      }));
      render(<SmtpSection />);
      await waitFor(() =>
        expect(screen.getByLabelText("端口")).toHaveValue("465"),
      );
      await userEvent.clear(screen.getByLabelText("端口"));
      await userEvent.type(screen.getByLabelText("端口"), port);
      await userEvent.click(
        screen.getByRole("button", { name: "保存 SMTP 设置" }),
      );
      expect(screen.getByRole("alert")).toHaveTextContent(
        "端口需为 1–65535 之间的整数",
      );
      expect(backend.callsOf("set_smtp_settings")).toEqual([]);
    },
  );

  it("saves the fields with the port as a number and forgets the typed password", async () => {
    const backend = mockBackend();
    backend.handle("get_smtp_settings", () => ({
      host: "smtp.a.com",
      port: 465,
      user: "u@a.com",
      hasPass: true,
      reportTo: "b@a.com",
    }));
    backend.handle("set_smtp_settings", () => null);
    render(<SmtpSection />);
    await waitFor(() =>
      expect(screen.getByLabelText("SMTP 服务器")).toHaveValue("smtp.a.com"),
    );
    expect(screen.getByLabelText("密码")).toHaveAttribute(
      "placeholder",
      "留空=不修改",
    );
    await userEvent.clear(screen.getByLabelText("端口"));
    await userEvent.type(screen.getByLabelText("端口"), "587");
    await userEvent.type(screen.getByLabelText("密码"), "s3cret");
    await userEvent.click(
      screen.getByRole("button", { name: "保存 SMTP 设置" }),
    );
    expect(backend.callsOf("set_smtp_settings")).toEqual([
      {
        host: "smtp.a.com",
        port: 587,
        user: "u@a.com",
        pass: "s3cret",
        reportTo: "b@a.com",
      },
    ]);
    expect(
      await screen.findByText("SMTP 已保存，报告自动发送将生效"),
    ).toBeInTheDocument();
    expect(screen.getByLabelText("密码")).toHaveValue("");
  });
});

describe("webhook", () => {
  const SAVED = "https://open.feishu.cn/hook/old";

  it.each([
    {
      name: "a changed address is saved before the test",
      typed: "https://open.feishu.cn/hook/new",
      saves: 1,
    },
    { name: "the saved address is tested as it is", typed: null, saves: 0 },
  ])("$name", async ({ typed, saves }) => {
    const backend = mockBackend();
    const order: string[] = [];
    backend.handle("get_webhook_settings", () => ({
      url: SAVED,
      enabled: true,
    }));
    backend.handle("set_webhook_settings", () => (order.push("save"), null));
    backend.handle("test_webhook", () => (order.push("test"), null));
    render(<WebhookSection />);
    const field = screen.getByLabelText("Webhook 地址");
    await waitFor(() => expect(field).toHaveValue(SAVED));
    if (typed) {
      await userEvent.clear(field);
      await userEvent.type(field, typed);
    }
    await userEvent.click(screen.getByRole("button", { name: "发测试消息" }));
    expect(
      await screen.findByText("测试消息已发送，请到群里查收"),
    ).toBeInTheDocument();
    expect(order).toEqual([...Array(saves).fill("save"), "test"]);
    if (typed)
      expect(backend.callsOf("set_webhook_settings")).toEqual([
        { url: typed, enabled: true },
      ]);
  });

  it("offers the test only with an address and saves with the switch", async () => {
    const backend = mockBackend();
    backend.handle("get_webhook_settings", () => ({ url: "", enabled: true }));
    backend.handle("set_webhook_settings", () => null);
    render(<WebhookSection />);
    expect(screen.getByRole("button", { name: "发测试消息" })).toBeDisabled();
    await userEvent.type(
      screen.getByLabelText("Webhook 地址"),
      "https://oapi.dingtalk.com/robot/send?access_token=x",
    );
    expect(screen.getByRole("button", { name: "发测试消息" })).toBeEnabled();
    await userEvent.click(screen.getByRole("checkbox", { name: "启用" }));
    await userEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(backend.callsOf("set_webhook_settings")).toEqual([
      {
        url: "https://oapi.dingtalk.com/robot/send?access_token=x",
        enabled: false,
      },
    ]);
    expect(await screen.findByText("webhook 已保存")).toBeInTheDocument();
  });
});

describe("white label and appearance", () => {
  it("saves the white label", async () => {
    const backend = mockBackend();
    backend.handle("get_white_label_settings", () => ({
      name: "",
      footer: "",
    }));
    backend.handle("set_white_label_settings", () => null);
    render(<WhiteLabelSection />);
    expect(screen.getByLabelText("品牌名称")).toHaveAttribute(
      "placeholder",
      "默认：Kelvarine",
    );
    await userEvent.type(screen.getByLabelText("品牌名称"), "某某咨询");
    await userEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(backend.callsOf("set_white_label_settings")).toEqual([
      { name: "某某咨询", footer: "" },
    ]);
    expect(
      await screen.findByText("白标设置已保存，下次导出报告生效"),
    ).toBeInTheDocument();
  });

  it.each([
    { click: "跟随系统", mode: "dark", text: "跟随系统，当前为深色" },
    { click: "浅色", mode: "light", text: "已选择浅色主题" },
    { click: "深色", mode: "dark", text: "已选择深色主题" },
  ] as const)("theme $click", async ({ click, mode, text }) => {
    render(<AppearanceSection />);
    await userEvent.click(screen.getByRole("button", { name: click }));
    act(() => useThemeStore.getState().setSystemDark(mode === "dark"));
    expect(screen.getByTestId("theme-state")).toHaveTextContent(text);
  });

  it("picks a colour preset", async () => {
    render(<AppearanceSection />);
    await userEvent.click(
      within(screen.getByRole("group", { name: "主题色彩" })).getByRole(
        "button",
        { name: "翡翠绿" },
      ),
    );
    expect(useThemeStore.getState().themePreset).toBe("jade");
  });
});
