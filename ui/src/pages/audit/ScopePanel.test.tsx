import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { mockBackend } from "../../test/backend";
import { ScopePanel } from "./ScopePanel";

const SITE = "https://www.example-brand.com";

describe("ScopePanel", () => {
  it("shows the saved scope after the panel reads it again", async () => {
    const backend = mockBackend();
    let stored = { allowPaths: [] as string[], denyPaths: [] as string[] };
    let maxPages = 6;
    backend.handle("get_site_scope", () => ({
      domain: "example-brand.com",
      verified: true,
      ...stored,
      maxPages,
      maxPagesCap: 30,
    }));
    backend.handle("set_site_scope", (a) => {
      stored = {
        allowPaths: a.allowPaths as string[],
        denyPaths: a.denyPaths as string[],
      };
      maxPages = a.maxPages as number;
      return null;
    });
    const { rerender } = render(<ScopePanel url={SITE} version={0} />);
    const allow = await screen.findByLabelText("允许目录");
    await userEvent.type(allow, "/blog， /news");
    // The field never goes empty: the typed digit replaces the selected one.
    await userEvent.type(screen.getByLabelText("内链页数"), "4", {
      initialSelectionStart: 0,
      initialSelectionEnd: 1,
    });
    await userEvent.click(screen.getByRole("button", { name: "保存范围" }));
    await screen.findByText("抓取范围已保存，下次体检生效");
    expect(stored.allowPaths).toEqual(["/blog", "/news"]);

    // An audit has run: the panel reads the scope again.
    rerender(<ScopePanel url={SITE} version={1} />);
    await waitFor(() =>
      expect(backend.callsOf("get_site_scope")).toHaveLength(2),
    );
    await waitFor(() =>
      expect(screen.getByLabelText("允许目录")).toHaveValue("/blog，/news"),
    );
    expect(screen.getByLabelText("内链页数")).toHaveValue(4);
  });
});
