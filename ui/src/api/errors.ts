/**
 * The back end's failure texts that a page tells apart from other failures,
 * as `kelvarine-devserver errors` prints them (contract.test.ts compares the
 * two). Pages decide through the functions below, never by a text of their
 * own.
 */
export const BACKEND_TEXTS = [
  { name: "probeCancelled", kind: "cancelled", text: "已取消探测" },
  { name: "generationCancelled", kind: "cancelled", text: "已取消生成" },
  { name: "crawlCancelled", kind: "cancelled", text: "站点抓取已取消" },
  { name: "documentReadCancelled", kind: "cancelled", text: "读取文档已取消" },
  {
    name: "insightsNoProbeData",
    kind: "noProbeData",
    text: "还没有探测数据——先跑一轮探测再分析",
  },
  {
    name: "insightsNoParserModel",
    kind: "noParserModel",
    text: "需要配置解析模型 key（设置页）后才能分析品牌画像",
  },
  {
    name: "diagnosisNoProbeData",
    kind: "noProbeData",
    text: "还没有探测数据——先到看板点「立即探测」",
  },
  { name: "connectionOk", kind: "connectionMark", text: "✓" },
  { name: "connectionWarning", kind: "connectionMark", text: "⚠" },
  { name: "connectionFailed", kind: "connectionMark", text: "✗" },
] as const;

export type BackendText = (typeof BACKEND_TEXTS)[number];
export type FailureKind = BackendText["kind"];

const textOf = (name: BackendText["name"]): string =>
  BACKEND_TEXTS.find((t) => t.name === name)!.text;

/**
 * Whether a failure text is one of `kind`. A failure may carry the back
 * end's text inside a longer one (a step's failure wrapped by the command).
 */
export function failureIs(text: string, kind: FailureKind): boolean {
  return BACKEND_TEXTS.some((t) => t.kind === kind && text.includes(t.text));
}

/** The grade marks that begin a connection test's message. */
export const CONNECTION_MARKS = {
  ok: textOf("connectionOk"),
  warning: textOf("connectionWarning"),
  failed: textOf("connectionFailed"),
} as const;
