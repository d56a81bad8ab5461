import { useEffect } from "react";
import { announce, announceMessage, type Politeness } from "../lib/announcer";
import type { Message } from "../lib/messages";

/**
 * Reads a message out through the live regions whenever it changes to
 * another one (a new object, even of the same text: the same failure after
 * a retry is news as well).
 */
export function useAnnounceMessage(msg: Message | null | undefined): void {
  useEffect(() => {
    if (msg) announceMessage(msg);
  }, [msg]);
}

/** Reads `text` out whenever it changes; nothing for an empty text. */
export function useAnnounce(
  text: string,
  politeness: Politeness = "polite",
): void {
  useEffect(() => {
    if (text) announce(text, politeness);
  }, [text, politeness]);
}
