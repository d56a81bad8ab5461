/**
 * The faults the recorded-answer check must find, each beside a recording
 * that passes: the type check fails here if a fault stops being found
 * (an unused `@ts-expect-error` is an error) or if a sound recording stops
 * passing. Object literals here widen their texts to `string` where a
 * recording's declaration keeps each as its literal; `recorded` types a
 * value as the declaration does.
 */
import type { api } from "./commands";
import type { PayloadOf } from "./events.contract";
import type {
  Answer,
  Gaps,
  NoGaps,
  Recorded,
  ResultOf,
  ShapeGaps,
} from "./recorded";

/** A value typed as a recording's declaration types it: every text its literal. */
const recorded = <const T>(value: T): T => value;

type Scope = ResultOf<typeof api.getSiteScope>;
type Audit = ResultOf<typeof api.getSiteAudit>;
type Explanation = ResultOf<typeof api.analyzeMetricCard>;
type Diagnosis = ResultOf<typeof api.getDiagnosis>;

const scope = {
  allowPaths: ["/about"],
  denyPaths: ["/admin"],
  domain: "brand.example",
  maxPages: 20,
  maxPagesCap: 30,
  verified: true,
};
const unverified = { domain: "new.example", verified: false };
const emptyAllowPaths = { ...scope, allowPaths: [] };
const mistypedAllowPaths = { ...scope, allowPaths: [1] };

const audit = {
  ai: { fixes: ["补充 FAQ 页面"], score: 68, strengths: ["首页写明了品牌"] },
  checks: [
    {
      detail: "robots.txt 可访问",
      fix: "",
      group: "crawler",
      id: "robots_exists",
      status: "pass",
      title: "robots.txt 已部署",
      weight: 1.0,
    },
  ],
  createdAt: 1781000000,
  groups: [{ key: "crawler", label: "爬虫", score: 100, weight: 1 }],
  id: "a1",
  isCompetitor: false,
  score: 61.5,
  url: "https://brand.example",
};
const auditWithoutReview = { ...audit, ai: null };
const reviewWithoutScore = {
  ...audit,
  ai: { fixes: ["补充 FAQ 页面"], strengths: ["首页写明了品牌"] },
};

const fromModel = {
  cached: false,
  fingerprint: "mentionRate",
  generatedAt: 1781000000,
  provider: "deepseek",
  source: "llm",
  text: "提及率 60%",
};
const noDiagnosis = null;
const fromRule = {
  cached: false,
  fingerprint: "mentionRate",
  generatedAt: 1781000000,
  source: "rule",
  text: "提及率 60%",
};

const question = recorded({
  id: "q1",
  question: "哪款扫地机器人好用？",
  questionType: "brand",
  enabled: true,
  group: "general",
});
const capitalisedType = recorded({ ...question, questionType: "Brand" });

export const sound = {
  questions: [question] satisfies Answer<typeof api.listQuestions>,
  scope: scope satisfies Answer<typeof api.getSiteScope>,
  unverified: unverified satisfies Answer<typeof api.getSiteScope>,
  audit: audit satisfies Answer<typeof api.getSiteAudit>,
  auditWithoutReview: auditWithoutReview satisfies Answer<
    typeof api.getSiteAudit
  >,
  fromModel: fromModel satisfies Answer<typeof api.analyzeMetricCard>,
  fromRule: fromRule satisfies Answer<typeof api.analyzeMetricCard>,
  noDiagnosis: noDiagnosis satisfies Answer<typeof api.getDiagnosis>,
  // What `satisfies` alone cannot see: an empty array passes it.
  emptyAllowPaths: emptyAllowPaths satisfies Answer<typeof api.getSiteScope>,
};

// Every member shown by one of the recordings: no gaps.
export type SoundRecordings = NoGaps<{
  scope: Gaps<Scope, typeof scope | typeof unverified>;
  audit: Gaps<Audit, typeof audit | typeof auditWithoutReview>;
  explanation: Gaps<Explanation, typeof fromRule | typeof fromModel>;
}>;

// @ts-expect-error optional members missing from every recording
export type OnlyUnverified = NoGaps<{ scope: Gaps<Scope, typeof unverified> }>;

// @ts-expect-error an optional member missing from every recording
export type OnlyRule = NoGaps<{ e: Gaps<Explanation, typeof fromRule> }>;

// @ts-expect-error an array recorded empty shows none of its elements' type
export type EmptyArray = NoGaps<{ s: Gaps<Scope, typeof emptyAllowPaths> }>;

// @ts-expect-error an object member recorded only as null shows no members
export type OnlyNull = NoGaps<{ a: Gaps<Audit, typeof auditWithoutReview> }>;

// @ts-expect-error an answer recorded only as null shows none of its members
export type NullAnswer = NoGaps<{ d: Gaps<Diagnosis, typeof noDiagnosis> }>;

// Shapes: every form the type lists has a recording of its own.
type Competitors = ResultOf<typeof api.getCompetitorStats>;
const longForm = recorded({
  brandMentionRate: 0.75,
  brandMentions: 3,
  competitors: [{ hijacks: 1, mentionRate: 1, mentions: 4, name: "Rival" }],
  configured: true,
  hijackedQuestions: [
    {
      hijacks: 1,
      platforms: { deepseek: 1 },
      question: "哪款扫地机器人好用？",
      questionId: "q1",
    },
  ],
  hijacks: 1,
  losses: 0,
  samples: 4,
  sov: 0.43,
  winRate: 0.75,
  wins: 3,
});
const noSamples = recorded({ configured: true, samples: 0 });
const diagnosis = recorded({
  generatedAt: 1781000000,
  provider: "deepseek",
  samples: 2,
  source: "llm",
  text: "【总体】提及率为 75%。",
});
const notConfigured = recorded({ configured: false });

export const soundShapes = {
  longForm: longForm satisfies Answer<typeof api.getCompetitorStats>,
  noSamples: noSamples satisfies Answer<typeof api.getCompetitorStats>,
  notConfigured: notConfigured satisfies Answer<typeof api.getCompetitorStats>,
  diagnosis: diagnosis satisfies Answer<typeof api.getDiagnosis>,
};

export type EveryShape = NoGaps<{
  c: ShapeGaps<
    Competitors,
    typeof longForm | typeof noSamples | typeof notConfigured
  >;
  d: ShapeGaps<Diagnosis, typeof diagnosis | typeof noDiagnosis>;
}>;

// @ts-expect-error the short forms are never recorded, only the long one
export type OnlyLongForm = NoGaps<{
  c: ShapeGaps<Competitors, typeof longForm>;
}>;

// @ts-expect-error the long form is never recorded: the short ones do not show it
export type LongFormMissing = NoGaps<{
  c: ShapeGaps<Competitors, typeof noSamples | typeof notConfigured>;
}>;

// @ts-expect-error null is a shape of the answer that is never recorded
export type NeverNull = NoGaps<{ d: ShapeGaps<Diagnosis, typeof diagnosis> }>;

export const mistyped = {
  // @ts-expect-error an element of another type
  allowPaths: mistypedAllowPaths satisfies Answer<typeof api.getSiteScope>,
  // @ts-expect-error a required member of the review missing
  review: reviewWithoutScore satisfies Answer<typeof api.getSiteAudit>,
  // @ts-expect-error a text outside the union the pages switch on
  questionType: [capitalisedType] satisfies Answer<typeof api.listQuestions>,
};

// Events, as events.contract.ts checks them.
type Progress = PayloadOf<typeof api.onProbeProgress>;
type Download = PayloadOf<typeof api.onUpdateProgress>;
type Stage = PayloadOf<typeof api.onSiteAuditProgress>;

const started = recorded({
  event: "platform_start",
  platform: "deepseek",
  questions: 1,
  samples: 1,
  totalCalls: 1,
});
const called = recorded({
  event: "call_done",
  failedCalls: 0,
  okCalls: 1,
  platform: "deepseek",
  question: "哪款扫地机器人好用？",
  questionIndex: 1,
  questionTotal: 1,
  sample: 1,
  samples: 1,
  totalCalls: 1,
});
const refused = recorded({
  event: "call_done",
  error: "auth failed: Incorrect API key provided",
  failedCalls: 1,
  okCalls: 0,
  platform: "deepseek",
  question: "哪款扫地机器人好用？",
  questionIndex: 1,
  questionTotal: 1,
  sample: 1,
  samples: 1,
  totalCalls: 1,
});
const done = recorded({
  event: "platform_done",
  failedCalls: 0,
  okCalls: 1,
  platform: "deepseek",
  status: "completed",
});
const downloaded = recorded({
  downloaded: 1000,
  total: 1000,
  percentage: 100.0,
  status: "completed",
  error: null,
});

export const soundEvents = {
  progress: [
    started,
    called,
    refused,
    done,
  ] satisfies readonly Recorded<Progress>[],
  download: [downloaded] satisfies readonly Recorded<Download>[],
};

const renamedStage = [recorded({ step: "抓取站点页面…" })];
const droppedCount = [
  recorded({
    event: "call_done",
    okCalls: 1,
    platform: "deepseek",
    question: "哪款扫地机器人好用？",
    questionIndex: 1,
    questionTotal: 1,
    sample: 1,
    samples: 1,
    totalCalls: 1,
  }),
];
const failedEnd = [{ ...done, status: "failed" as const }];
const doneStatus = [{ ...downloaded, status: "done" as const }];
type Recording<E> = E[];

export type SoundEventRecordings = NoGaps<{
  progress: Gaps<
    Progress[],
    Recording<typeof started | typeof called | typeof refused | typeof done>
  >;
}>;

export const mistypedEvents = {
  // @ts-expect-error a payload's member renamed
  stage: renamedStage satisfies readonly Recorded<Stage>[],
  // @ts-expect-error a status outside the union the pages switch on
  download: doneStatus satisfies readonly Recorded<Download>[],
  // @ts-expect-error a count dropped from a call's progress
  call: droppedCount satisfies readonly Recorded<Progress>[],
  // @ts-expect-error a platform's end outside the two the runner sends
  end: failedEnd satisfies readonly Recorded<Progress>[],
};
