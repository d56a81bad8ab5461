export { api, WRAPPERS, EVENT_WRAPPERS } from "./commands";
export type { Api, Commands, WrapperInfo, EventWrapperInfo } from "./commands";
export * from "./types";
export * from "./errors";
