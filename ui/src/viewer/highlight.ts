// Syntax colouring of a file's text with highlight.js's common language set.
// highlight.js escapes the text it returns, so the markup is safe to insert.

import hljs from "highlight.js/lib/common";
import { languageForPath } from "./languages";

/** Longer texts are shown plainly: colouring them would stall the page. */
export const COLOUR_LIMIT_CHARS = 200_000;

export type Coloured = {
  html: string;
  /** The grammar highlight.js used. */
  language: string | undefined;
  detected: boolean;
};

/** Coloured markup for `text`, or null when it is to be shown plainly. */
export function colourText(text: string, path: string): Coloured | null {
  if (text === "" || text.length > COLOUR_LIMIT_CHARS) return null;
  const language = languageForPath(path);
  // The table's names resolve through aliases too: "toml" is the ini grammar.
  if (language !== undefined && hljs.getLanguage(language)) {
    const result = hljs.highlight(text, { language, ignoreIllegals: true });
    return { html: result.value, language: hljs.getLanguage(language)?.name, detected: false };
  }
  const result = hljs.highlightAuto(text);
  return { html: result.value, language: result.language, detected: true };
}
