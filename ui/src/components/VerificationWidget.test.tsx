import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred, flush, mockBackend, type AnswerOf } from "../test/backend";
import { VerificationWidget } from "./VerificationWidget";

const SITE = "https://www.feihe.com/about";

describe("VerificationWidget", () => {
  it.each([
    {
      name: "before any file",
      stored: {},
      enabled: false,
      file: "kelvarine-verification-*.txt",
    },
    {
      // The file may have been uploaded in an earlier session: checking it
      // must not require a new token, which would make it worthless.
      name: "with a file name from an earlier session",
      stored: { fileName: "kelvarine-verification-abc.txt" },
      enabled: true,
      file: "kelvarine-verification-abc.txt",
    },
  ])(
    "check button $name is enabled: $enabled",
    async ({ stored, enabled, file }) => {
      const backend = mockBackend();
      backend.handle("get_site_verification", () => ({
        domain: "feihe.com",
        verified: false,
        ...stored,
      }));
      render(<VerificationWidget url={SITE} />);
      const check = await screen.findByRole("button", {
        name: "我已上传，验证",
      });
      expect(check.hasAttribute("disabled")).toBe(!enabled);
      expect(screen.getByTestId("site-verification")).toHaveTextContent(
        `https://feihe.com/${file}`,
      );
      expect(
        screen.getByText("站点所有权验证 · feihe.com"),
      ).toBeInTheDocument();
    },
  );

  it("generates the file, tells where it went, then verifies and reports the domain", async () => {
    const backend = mockBackend();
    backend.handle("get_site_verification", () => ({
      domain: "feihe.com",
      verified: false,
    }));
    backend.handle("create_site_verification", () => ({
      domain: "feihe.com",
      fileName: "kelvarine-verification-abc.txt",
      filePath: "/home/u/Downloads/kelvarine-verification-abc.txt",
      verified: false,
    }));
    backend.handle("check_site_verification", () => ({
      domain: "feihe.com",
      verified: true,
    }));
    backend.handle("plugin:opener|reveal_item_in_dir", () => null);
    const onVerified = vi.fn();
    render(<VerificationWidget url={SITE} onVerified={onVerified} />);
    await userEvent.click(
      await screen.findByRole("button", { name: "生成验证文件" }),
    );
    expect(
      await screen.findByText(
        "已保存到：/home/u/Downloads/kelvarine-verification-abc.txt",
      ),
    ).toBeInTheDocument();
    expect(
      screen.getByRole("button", { name: "重新生成" }),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "打开所在目录" }));
    expect(backend.callsOf("plugin:opener|reveal_item_in_dir")).toEqual([
      { path: "/home/u/Downloads/kelvarine-verification-abc.txt" },
    ]);
    await userEvent.click(
      screen.getByRole("button", { name: "我已上传，验证" }),
    );
    expect(backend.callsOf("check_site_verification")).toEqual([{ url: SITE }]);
    expect(
      await screen.findByText("feihe.com 已通过所有权验证"),
    ).toBeInTheDocument();
    expect(onVerified).toHaveBeenCalledWith("feihe.com");
  });

  it("tells when the saved file's folder cannot be opened", async () => {
    const backend = mockBackend();
    backend.handle("get_site_verification", () => ({
      domain: "feihe.com",
      verified: false,
    }));
    backend.handle("create_site_verification", () => ({
      domain: "feihe.com",
      fileName: "kelvarine-verification-abc.txt",
      filePath: "/home/u/Downloads/kelvarine-verification-abc.txt",
      verified: false,
    }));
    backend.handle("plugin:opener|reveal_item_in_dir", () => {
      throw "没有可用的文件管理器";
    });
    render(<VerificationWidget url={SITE} />);
    await userEvent.click(
      await screen.findByRole("button", { name: "生成验证文件" }),
    );
    await userEvent.click(
      await screen.findByRole("button", { name: "打开所在目录" }),
    );
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "没有可用的文件管理器",
    );
  });

  it("shows a failed check and stays usable", async () => {
    const backend = mockBackend();
    backend.handle("get_site_verification", () => ({
      domain: "feihe.com",
      fileName: "kelvarine-verification-abc.txt",
      verified: false,
    }));
    backend.handle("check_site_verification", () => {
      throw "验证失败：站点返回 404";
    });
    render(<VerificationWidget url={SITE} />);
    await userEvent.click(
      await screen.findByRole("button", { name: "我已上传，验证" }),
    );
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "验证失败：站点返回 404",
    );
    await waitFor(() =>
      expect(
        screen.getByRole("button", { name: "我已上传，验证" }),
      ).toBeEnabled(),
    );
  });

  it.each([
    {
      name: "a new file",
      button: "重新生成",
      cmd: "create_site_verification",
    } as const,
    {
      name: "a check",
      button: "我已上传，验证",
      cmd: "check_site_verification",
    } as const,
  ])(
    "ignores $name answered for the address typed before",
    async ({ button, cmd }) => {
      const backend = mockBackend();
      const OTHER = "https://www.other.com";
      backend.handle("get_site_verification", (a) => ({
        domain: a.url === SITE ? "feihe.com" : "other.com",
        fileName: "kelvarine-verification-abc.txt",
        verified: false,
      }));
      const late = deferred<AnswerOf<"create_site_verification">>();
      backend.handle(cmd, () => late.promise);
      const onVerified = vi.fn();
      const { rerender } = render(
        <VerificationWidget url={SITE} onVerified={onVerified} />,
      );
      await userEvent.click(
        await screen.findByRole("button", { name: button }),
      );
      rerender(<VerificationWidget url={OTHER} onVerified={onVerified} />);
      await screen.findByText("站点所有权验证 · other.com");
      late.resolve({
        domain: "feihe.com",
        fileName: "kelvarine-verification-new.txt",
        filePath: "/home/u/Downloads/kelvarine-verification-new.txt",
        verified: true,
      });
      await flush();
      const widget = screen.getByTestId("site-verification");
      expect(widget).toHaveTextContent("站点所有权验证 · other.com");
      expect(widget).not.toHaveTextContent("已保存到");
      expect(widget).toHaveTextContent(
        "https://other.com/kelvarine-verification-abc.txt",
      );
      expect(
        screen.getByRole("button", { name: "我已上传，验证" }),
      ).toBeEnabled();
      expect(onVerified).not.toHaveBeenCalled();
    },
  );

  it("is hidden when the state cannot be read", async () => {
    const backend = mockBackend();
    backend.handle("get_site_verification", () => {
      throw "命令 get_site_verification 在当前版本中尚未实现。";
    });
    const { container } = render(<VerificationWidget url={SITE} />);
    await waitFor(() =>
      expect(backend.callsOf("get_site_verification")).toHaveLength(1),
    );
    expect(container).toBeEmptyDOMElement();
  });
});
