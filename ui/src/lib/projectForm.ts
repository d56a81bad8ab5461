import { api, type Project, type ProjectFields } from "../api";
import { errorText } from "./messages";
import { joinList, splitList } from "./lists";

/** What the project dialog's fields hold, as typed. */
export interface ProjectForm {
  name: string;
  brandName: string;
  aliases: string;
  competitors: string;
  website: string;
  description: string;
  /** Typed competitor web sites by competitor name. */
  sites: Record<string, string>;
}

export const EMPTY_FORM: ProjectForm = {
  name: "",
  brandName: "",
  aliases: "",
  competitors: "",
  website: "",
  description: "",
  sites: {},
};

export function formOf(
  project: Project,
  sites: Record<string, string>,
): ProjectForm {
  return {
    name: project.name,
    brandName: project.brandName,
    aliases: joinList(project.aliases),
    competitors: joinList(project.competitors),
    website: project.website,
    description: project.description,
    sites: { ...sites },
  };
}

/** The fields sent to update_project; a missing name takes the brand name. */
export function fieldsOf(form: ProjectForm): ProjectFields {
  return {
    name: form.name.trim() || form.brandName.trim(),
    brandName: form.brandName,
    aliases: splitList(form.aliases),
    competitors: splitList(form.competitors),
    website: form.website.trim(),
    description: form.description,
  };
}

/**
 * The competitor web sites to store: only for competitors still listed,
 * and only those with an address, so a removed competitor's site goes too.
 */
export function sitesOf(form: ProjectForm): Record<string, string> {
  const out: Record<string, string> = {};
  for (const name of splitList(form.competitors)) {
    const site = (form.sites[name] ?? "").trim();
    if (site) out[name] = site;
  }
  return out;
}

export function sameSites(
  a: Record<string, string>,
  b: Record<string, string>,
): boolean {
  const ka = Object.keys(a);
  return (
    ka.length === Object.keys(b).length &&
    ka.every((k) => Object.hasOwn(b, k) && b[k] === a[k])
  );
}

/**
 * Saves the profile. The back end refuses the whole save when only the web
 * site cannot be taken (a new domain not yet verified, or no address): then
 * every other field is saved with the web site as stored, and the refusal is
 * given back for the web-site field. Null when everything was saved; a save
 * that fails without the new web site too fails as that save.
 */
export async function saveProfile(
  id: string,
  fields: ProjectFields,
  storedWebsite: string,
): Promise<string | null> {
  try {
    await api.updateProject(id, fields);
    return null;
  } catch (refused) {
    if (fields.website === storedWebsite.trim()) throw refused;
    await api.updateProject(id, { ...fields, website: storedWebsite });
    return errorText(refused);
  }
}
