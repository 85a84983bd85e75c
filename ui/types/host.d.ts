// What the plain modules may use of their host beyond the language: the
// timers, the console, random ids, cancellation and UTF-8 coding, which
// browsers and Node both give. Nothing here names the DOM; a module that needs the DOM belongs
// in browser/ or above.

declare function setTimeout(handler: () => void, delay?: number): number;
declare function clearTimeout(handle: number | undefined): void;
declare function setInterval(handler: () => void, delay?: number): number;
declare function clearInterval(handle: number | undefined): void;
declare function queueMicrotask(callback: () => void): void;

declare const console: {
  log(...data: unknown[]): void;
  info(...data: unknown[]): void;
  warn(...data: unknown[]): void;
  error(...data: unknown[]): void;
  debug(...data: unknown[]): void;
};

declare const crypto: { randomUUID(): string };

interface AbortSignal {
  readonly aborted: boolean;
  addEventListener(type: "abort", listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: "abort", listener: () => void): void;
}
declare class AbortController {
  readonly signal: AbortSignal;
  abort(): void;
}

declare function atob(data: string): string;
declare function btoa(data: string): string;

declare class TextDecoder {
  decode(input?: Uint8Array): string;
}
declare class TextEncoder {
  encode(input?: string): Uint8Array;
}
