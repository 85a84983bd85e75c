// React's view of the canvas store: the store comes from context, and a
// component subscribes to the slice it draws. A selection that compares
// equal to the last one does not re-render, so a pan re-renders the viewport
// and not the windows, and one terminal's attention re-renders its window
// and its sidebar row.

import { createContext, useContext, useRef, useSyncExternalStore } from "react";
import type { TerminalAttention } from "../attention/attentionState";
import type { CanvasState, CanvasStore } from "../canvas/canvasStore";

export const CanvasStoreContext = createContext<CanvasStore | null>(null);

export function useCanvasStore(): CanvasStore {
  const store = useContext(CanvasStoreContext);
  if (!store) throw new Error("useCanvasStore outside CanvasStoreContext");
  return store;
}

/** A selection from a snapshot source, kept while it compares equal. */
function useSelection<Snapshot, T>(
  subscribe: (listener: () => void) => () => void,
  getSnapshot: () => Snapshot,
  select: (snapshot: Snapshot) => T,
  equal: (a: T, b: T) => boolean,
): T {
  const last = useRef<{ snapshot: Snapshot; select: typeof select; value: T } | null>(null);
  const selected = () => {
    const snapshot = getSnapshot();
    const cached = last.current;
    if (cached && cached.snapshot === snapshot && cached.select === select) return cached.value;
    const value = select(snapshot);
    if (cached && equal(cached.value, value)) {
      last.current = { snapshot, select, value: cached.value };
      return cached.value;
    }
    last.current = { snapshot, select, value };
    return value;
  };
  return useSyncExternalStore(subscribe, selected);
}

/** The slice of the canvas state that `select` picks; re-renders only when it changes. */
export function useCanvasState<T>(select: (state: CanvasState) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  return useStoreState(useCanvasStore(), select, equal);
}

/** The same, for the component that provides the store and so cannot take it from context. */
export function useStoreState<T>(
  store: Pick<CanvasStore, "subscribe" | "getState">,
  select: (state: CanvasState) => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  return useSelection(store.subscribe, store.getState, select, equal);
}

/** The slice of every terminal's attention that `select` picks. */
export function useAttentionState<T>(
  select: (states: ReadonlyMap<string, TerminalAttention>) => T,
  equal: (a: T, b: T) => boolean = Object.is,
): T {
  const store = useCanvasStore();
  return useSelection(store.subscribeAttention, store.getAttention, select, equal);
}

/** One terminal's attention. */
export function useSessionAttention(sessionId: string | undefined): TerminalAttention | undefined {
  return useAttentionState((states) => (sessionId ? states.get(sessionId) : undefined));
}
