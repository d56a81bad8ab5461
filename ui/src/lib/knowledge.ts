export const KNOWLEDGE_CATEGORIES = [
  { name: "品牌事实", hint: "成立时间、总部、规模、定位等客观事实" },
  { name: "产品参数", hint: "型号、规格、价格区间、核心功能" },
  { name: "资质认证", hint: "证书、奖项、检测报告、行业资质" },
  { name: "FAQ", hint: "用户常问的问题与标准答案（标题填问题）" },
  { name: "客户案例", hint: "典型客户、使用场景与效果数据" },
  { name: "竞品差异", hint: "与主要竞品相比的差异与优势" },
] as const;

export type KnowledgeCategory = (typeof KNOWLEDGE_CATEGORIES)[number]["name"];

const CATEGORY_NAMES: readonly string[] = KNOWLEDGE_CATEGORIES.map(
  (c) => c.name,
);

export const DEFAULT_KNOWLEDGE_CATEGORY: KnowledgeCategory = "品牌事实";

export interface KnowledgeDraft {
  category: string;
  title: string;
  content: string;
}

/**
 * Reads the bulk-import text, one entry per line as 分类|标题|内容. A line
 * with a category that is not one of ours is skipped rather than filed
 * under a wrong one; shorter lines are brand facts.
 */
export function parseKnowledgeLines(text: string): KnowledgeDraft[] {
  const out: KnowledgeDraft[] = [];
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    const parts = line.split("|").map((p) => p.trim());
    if (parts.length >= 3) {
      if (!CATEGORY_NAMES.includes(parts[0])) continue;
      out.push({
        category: parts[0],
        title: parts[1],
        content: parts.slice(2).join("|"),
      });
    } else if (parts.length === 2) {
      out.push({
        category: DEFAULT_KNOWLEDGE_CATEGORY,
        title: parts[0],
        content: parts[1],
      });
    } else {
      out.push({
        category: DEFAULT_KNOWLEDGE_CATEGORY,
        title: "",
        content: parts[0],
      });
    }
  }
  return out;
}
