// The sources page's citation registry: filters and display rules.

export interface RegistryRow {
  url: string;
  domain: string;
  category: string;
  owner: string;
  competitorName: string | null;
  count: number;
  providers: string[];
  firstSeen: number;
  lastSeen: number;
  brandHits: Record<string, number>;
}

export interface RegistryFilters {
  owner: string;
  category: string;
  brand: string;
  search: string;
}

export const OWNER_LABELS: Readonly<Record<string, string>> = {
  own: "我的官网",
  competitor: "竞品",
  third: "第三方",
};

export function ownerLabel(r: RegistryRow): string {
  if (r.owner === "competitor" && r.competitorName)
    return `竞品·${r.competitorName}`;
  return OWNER_LABELS[r.owner] ?? r.owner;
}

export const brandLabel = (key: string) => (key === "own" ? "我方品牌" : key);

export function filterRegistry(
  rows: readonly RegistryRow[],
  f: RegistryFilters,
): RegistryRow[] {
  const q = f.search.trim().toLowerCase();
  return rows.filter(
    (r) =>
      (!f.owner || r.owner === f.owner) &&
      (!f.category || r.category === f.category) &&
      (!f.brand || (r.brandHits[f.brand] ?? 0) > 0) &&
      (!q ||
        r.url.toLowerCase().includes(q) ||
        r.domain.toLowerCase().includes(q)),
  );
}

/** Brand hits above zero, most first, as "name ×n". */
export function brandHitsText(hits: Record<string, number>): string[] {
  return Object.entries(hits)
    .filter(([, n]) => n > 0)
    .sort((a, b) => b[1] - a[1])
    .map(([k, n]) => `${brandLabel(k)} ×${n}`);
}

export const withoutScheme = (url: string) => url.replace(/^https?:\/\//i, "");

/** Month-day in local time. */
export function monthDay(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** A calibration answer counts when its trimmed text has four characters or more. */
export const isAnswered = (answer: string) => [...answer.trim()].length >= 4;
