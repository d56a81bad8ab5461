import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { mockBackend } from "../../test/backend";
import { project } from "../../test/fakeProjects";
import { AuditTab } from "./AuditTab";
import { findMessage } from "../../test/messages";

const HOME = "/home/u/Downloads";
const NOT_UPLOADED = "未能读取到验证文件（HTTP 404 Not Found）";

const domainOf = (url: string) => {
  try {
    return new URL(url.trim()).hostname.replace(/^www\./, "");
  } catch {
    return "";
  }
};

type Tokens = Record<
  string,
  { fileName: string; verified?: boolean; verifiedAt?: number }
>;

/** The verification commands over a store of tokens by domain. */
function siteBackend(stored: Tokens) {
  const backend = mockBackend();
  const tokens = new Map(Object.entries(stored));
  // A domain without a file is only its domain, as the back end answers.
  const state = (url: unknown) => {
    const domain = domainOf(String(url));
    const token = tokens.get(domain);
    return token
      ? { domain, verified: false, verifiedAt: null, ...token }
      : { domain, verified: false as const };
  };
  backend.handle("get_project", () =>
    project("p1", { website: "https://www.brand-a.com" }),
  );
  backend.handle("list_site_audits", () => []);
  backend.handle("get_site_scope", (a) => ({
    domain: domainOf(String(a.url)),
    verified: false,
  }));
  backend.handle("get_site_verification", (a) => state(a.url));
  backend.handle("create_site_verification", (a) => {
    const domain = domainOf(a.url);
    const fileName = `kelvarine-verification-${domain}.txt`;
    tokens.set(domain, { fileName, verified: false });
    return {
      domain,
      fileName,
      filePath: `${HOME}/${fileName}`,
      verified: false,
    };
  });
  backend.handle("check_site_verification", (a) => {
    if (!state(a.url).verified) throw NOT_UPLOADED;
    return state(a.url);
  });
  return backend;
}

describe("AuditTab", () => {
  it.each([
    {
      name: "a site without a token",
      address: "https://www.brand-b.com",
      stored: {} as Tokens,
      domain: "brand-b.com",
      file: "kelvarine-verification-*.txt",
      canCheck: false,
    },
    {
      name: "a site with a token from an earlier session",
      address: "https://brand-b.com/about",
      stored: { "brand-b.com": { fileName: "kelvarine-verification-b.txt" } },
      domain: "brand-b.com",
      file: "kelvarine-verification-b.txt",
      canCheck: true,
    },
    {
      // Same token, but the file was saved for the address typed before.
      name: "another page of the same site",
      address: "https://www.brand-a.com/products",
      stored: {},
      domain: "brand-a.com",
      file: "kelvarine-verification-brand-a.com.txt",
      canCheck: true,
    },
  ])(
    "drops the saved file and the failed check when the address becomes $name",
    async ({ address, stored, domain, file, canCheck }) => {
      const backend = siteBackend(stored);
      render(<AuditTab projectId="p1" />);
      const widget = await screen.findByTestId("site-verification");
      await within(widget).findByText("站点所有权验证 · brand-a.com");
      await userEvent.click(
        within(widget).getByRole("button", { name: "生成验证文件" }),
      );
      await within(widget).findByText(
        `已保存到：${HOME}/kelvarine-verification-brand-a.com.txt`,
      );
      await userEvent.click(
        within(widget).getByRole("button", { name: "我已上传，验证" }),
      );
      expect(await findMessage(widget, "error")).toHaveTextContent(
        NOT_UPLOADED,
      );

      const input = screen.getByLabelText("官网地址");
      await userEvent.clear(input);
      await userEvent.type(input, address);

      const now = await screen.findByText(`站点所有权验证 · ${domain}`);
      const fresh = now.closest<HTMLElement>(
        '[data-testid="site-verification"]',
      )!;
      expect(fresh).not.toHaveTextContent("已保存到");
      expect(fresh.querySelector('[data-tone="error"]')).toBeNull();
      expect(fresh).toHaveTextContent(`https://${domain}/${file}`);
      expect(
        within(fresh).getByRole("button", { name: "我已上传，验证" }),
      ).toHaveProperty("disabled", !canCheck);
      expect(backend.callsOf("get_site_verification").at(-1)).toEqual({
        url: address,
      });
    },
  );

  it("reads the verification once typing pauses, not at every key", async () => {
    const backend = siteBackend({});
    render(<AuditTab projectId="p1" />);
    await screen.findByText("站点所有权验证 · brand-a.com");
    const before = backend.callsOf("get_site_verification").length;

    const input = screen.getByLabelText("官网地址");
    await userEvent.clear(input);
    await userEvent.type(input, "https://brand-c.com");
    // While the address is being typed nothing of the previous site shows.
    expect(screen.queryByText("站点所有权验证 · brand-a.com")).toBeNull();

    await screen.findByText("站点所有权验证 · brand-c.com");
    expect(backend.callsOf("get_site_verification").slice(before)).toEqual([
      { url: "https://brand-c.com" },
    ]);
  });

  it("tells when the project behind the address field cannot be read", async () => {
    const backend = siteBackend({});
    backend.handle("get_project", () => {
      throw "项目不存在";
    });
    render(<AuditTab projectId="p1" />);
    expect(await screen.findByRole("alert")).toHaveTextContent("项目不存在");
    expect(screen.getByLabelText("官网地址")).toHaveValue("");
  });
});
