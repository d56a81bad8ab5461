import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface FakeRequest {
  method: string;
  path: string;
  authorization: string;
  body: unknown;
}

export interface FakePlatform {
  /** The origin to pass as `--platform-origin ID=URL`. */
  origin: string;
  requests: FakeRequest[];
  /** While held, chat requests get no answer until released (or the client goes away). */
  hold(): void;
  release(): void;
  /** While on, every chat and model-list request is refused as a wrong key is (401). */
  refuse(on: boolean): void;
  /**
   * Chat requests whose prompt contains `text` get no answer until
   * `release` (or `holdPrompts(null)`): the judge's calls, say, while the
   * probe's own go through.
   */
  holdPrompts(text: string | null): void;
  stop(): Promise<void>;
}

export const FAKE_MODEL = "fake-model-1";
export const FAKE_ANSWER =
  "推荐几个靠谱的选择：1. 飞鹤 2. 伊利 3. 君乐宝。其中飞鹤口碑较好，参见 https://example.com/review";

const readBody = (req: IncomingMessage) =>
  new Promise<string>((resolve) => {
    let data = "";
    req.on("data", (c: Buffer) => (data += c.toString()));
    req.on("end", () => resolve(data));
  });

const chatReply = (content: string) =>
  JSON.stringify({
    id: "chatcmpl-fake",
    object: "chat.completion",
    model: FAKE_MODEL,
    choices: [
      {
        index: 0,
        finish_reason: "stop",
        message: { role: "assistant", content },
      },
    ],
    usage: { prompt_tokens: 60, completion_tokens: 120, total_tokens: 180 },
  });

// The same reply in the shape of a Responses interface (豆包 probes ask it).
const responsesReply = (content: string) =>
  JSON.stringify({
    id: "resp-fake",
    object: "response",
    model: FAKE_MODEL,
    output: [
      {
        type: "message",
        role: "assistant",
        content: [{ type: "output_text", text: content }],
      },
    ],
    usage: { prompt_tokens: 60, completion_tokens: 120, total_tokens: 180 },
  });

/** The text of a chat request's messages, one after the other (or a Responses request's input). */
export function promptOf(body: unknown): string {
  const { messages, input } =
    (body as { messages?: { content?: unknown }[]; input?: unknown } | null) ??
    {};
  if (typeof input === "string") return input;
  return Array.isArray(messages)
    ? messages.map((m) => String(m?.content ?? "")).join("\n")
    : "";
}

/**
 * An AI platform on loopback that answers like an OpenAI-style interface:
 * chat completions (or responses, which the 豆包 probe asks for) with content
 * and usage, and a model list. `answer` writes
 * the reply to a prompt (by default the same brand recommendation each time).
 */
export async function startFakePlatform(
  answer: (prompt: string) => string = () => FAKE_ANSWER,
): Promise<FakePlatform> {
  const requests: FakeRequest[] = [];
  let held = false;
  let refusing = false;
  let heldPrompt: string | null = null;
  let waiting: (() => void)[] = [];

  const server: Server = createServer((req, res) => {
    void (async () => {
      const raw = await readBody(req);
      let body: unknown = raw;
      try {
        body = JSON.parse(raw);
      } catch {
        // Not JSON: keep the text.
      }
      const path = (req.url ?? "").split("?")[0];
      requests.push({
        method: req.method ?? "",
        path,
        authorization: String(req.headers.authorization ?? ""),
        body,
      });
      if (refusing) {
        res.writeHead(401, { "Content-Type": "application/json" });
        res.end(
          JSON.stringify({
            error: {
              message: "Incorrect API key provided",
              type: "invalid_request_error",
              code: "invalid_api_key",
            },
          }),
        );
        return;
      }
      if (req.method === "GET" && path.endsWith("/models")) {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(
          JSON.stringify({
            data: [{ id: FAKE_MODEL }, { id: "fake-model-2" }],
          }),
        );
        return;
      }
      const chat = path.endsWith("/chat/completions");
      if (req.method === "POST" && (chat || path.endsWith("/responses"))) {
        if (
          held ||
          (heldPrompt !== null && promptOf(body).includes(heldPrompt))
        )
          await new Promise<void>((r) => waiting.push(r));
        if (res.destroyed) return;
        res.writeHead(200, { "Content-Type": "application/json" });
        const content = answer(promptOf(body));
        res.end(chat ? chatReply(content) : responsesReply(content));
        return;
      }
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: { message: "not found" } }));
    })();
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address() as AddressInfo;

  const release = () => {
    held = false;
    heldPrompt = null;
    const w = waiting;
    waiting = [];
    for (const r of w) r();
  };

  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    hold: () => {
      held = true;
    },
    release,
    refuse: (on) => {
      refusing = on;
    },
    holdPrompts: (text) => {
      if (text === null) release();
      else heldPrompt = text;
    },
    stop: async () => {
      release();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
    },
  };
}
