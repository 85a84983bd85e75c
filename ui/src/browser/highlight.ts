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

/**
 * Coloured markup for each of `lines`, coloured together so that a comment
 * or string spanning lines keeps its colour, or null when they are to be
 * shown plainly.
 */
export function colourLines(lines: readonly string[], path: string): string[] | null {
  const coloured = colourText(lines.join("\n"), path);
  return coloured && splitColouredLines(coloured.html);
}

const SPAN_TAG = /<span[^>]*>|<\/span>/g;

/** highlight.js's markup cut at its line breaks, each line closing the spans it leaves open and reopening those it inherits. */
export function splitColouredLines(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  for (const line of html.split("\n")) {
    const inherited = open.join("");
    for (const tag of line.match(SPAN_TAG) ?? []) {
      if (tag === "</span>") open.pop();
      else open.push(tag);
    }
    lines.push(inherited + line + "</span>".repeat(open.length));
  }
  return lines;
}
