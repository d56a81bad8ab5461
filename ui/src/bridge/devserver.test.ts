import { afterEach, describe, expect, it, vi } from "vitest";
import {
  TOKEN_STORAGE_KEY,
  createDevserverTransport,
  devserverToken,
} from "./devserver";
import { selectTransport } from "./index";
import { stub } from "../test/stub";

function fakeWindow(search: string, fetchImpl?: typeof fetch) {
  const sources: FakeEventSource[] = [];
  class FakeEventSource {
    listeners = new Map<string, ((e: MessageEvent) => void)[]>();
    constructor(public url: string) {
      sources.push(this);
    }
    addEventListener(name: string, cb: (e: MessageEvent) => void) {
      this.listeners.set(name, [...(this.listeners.get(name) ?? []), cb]);
    }
    dispatch(name: string, data: string) {
      for (const cb of this.listeners.get(name) ?? [])
        cb({ data } as MessageEvent);
    }
  }
  const win = stub<Window>({
    location: { search },
    sessionStorage,
    fetch: fetchImpl ?? vi.fn(),
    EventSource: FakeEventSource,
  });
  return { win, sources };
}

const jsonResponse = (body: unknown, status = 200) =>
  ({ status, json: async () => body }) as Response;

afterEach(() => sessionStorage.clear());

describe("devserver token", () => {
  it.each([
    {
      name: "taken from the address and kept",
      search: "?token=abc",
      stored: null,
      token: "abc",
      kept: "abc",
    },
    {
      name: "an address token replaces a kept one",
      search: "?token=new",
      stored: "old",
      token: "new",
      kept: "new",
    },
    {
      name: "the kept token serves a reload without query",
      search: "",
      stored: "abc",
      token: "abc",
      kept: "abc",
    },
    {
      name: "none anywhere",
      search: "?x=1",
      stored: null,
      token: null,
      kept: null,
    },
  ])("$name", ({ search, stored, token, kept }) => {
    if (stored) sessionStorage.setItem(TOKEN_STORAGE_KEY, stored);
    const { win } = fakeWindow(search);
    expect(devserverToken(win)).toBe(token);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe(kept);
  });
});

describe("transport selection", () => {
  it.each([
    {
      name: "native when the message handler exists",
      native: true,
      search: "?token=t",
      kind: "native",
    },
    {
      name: "devserver when a token is known",
      native: false,
      search: "?token=t",
      kind: "devserver",
    },
    { name: "mock otherwise", native: false, search: "", kind: "mock" },
  ])("$name", ({ native, search, kind }) => {
    const { win } = fakeWindow(search);
    if (native) {
      Object.assign(win, {
        webkit: { messageHandlers: { kelvarine: { postMessage: () => {} } } },
      });
    }
    expect(selectTransport(win).kind).toBe(kind);
  });
});

describe("devserver transport", () => {
  it("posts the command with the token and resolves with the value", async () => {
    const fetchImpl = vi.fn<typeof fetch>(async () =>
      jsonResponse({ ok: true, value: [{ id: "default" }] }),
    );
    const { win } = fakeWindow("", fetchImpl);
    const t = createDevserverTransport("tok", win);
    await expect(t.invoke("list_projects", {})).resolves.toEqual([
      { id: "default" },
    ]);
    const [url, init = {}] = fetchImpl.mock.calls[0];
    expect(url).toBe("/ipc");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["X-Kelvarine-Token"]).toBe(
      "tok",
    );
    expect(JSON.parse(init.body as string)).toEqual({
      cmd: "list_projects",
      args: {},
    });
  });

  it.each([
    {
      name: "an error answer",
      answer: () => jsonResponse({ ok: false, error: "项目不存在" }),
      text: "项目不存在",
    },
    {
      name: "a body that is not JSON",
      answer: () =>
        stub<Response>({
          status: 403,
          json: async () => {
            throw new SyntaxError("x");
          },
        }),
      text: "devserver answered HTTP 403 without JSON",
    },
    {
      name: "a network failure",
      answer: () => {
        throw new TypeError("Failed to fetch");
      },
      text: "Failed to fetch",
    },
  ])("rejects with a text on $name", async ({ answer, text }) => {
    const { win } = fakeWindow("", async () => answer());
    await expect(
      createDevserverTransport("tok", win).invoke("get_project", {}),
    ).rejects.toBe(text);
  });

  it("opens one event stream with the token and parses each event's JSON", async () => {
    const { win, sources } = fakeWindow("");
    const t = createDevserverTransport("t k", win);
    const got: unknown[] = [];
    await t.listen("probe-progress", (e) => got.push(e));
    const off = await t.listen("automation-notice", (e) => got.push(e));
    expect(sources.map((s) => s.url)).toEqual(["/events?token=t%20k"]);
    sources[0].dispatch("probe-progress", '{"platform":"ark"}');
    off();
    sources[0].dispatch("automation-notice", '{"message":"x"}');
    expect(got).toEqual([
      { event: "probe-progress", payload: { platform: "ark" } },
    ]);
  });
});
