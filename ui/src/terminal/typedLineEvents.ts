// Where lines typed into terminals are announced. Agent tracking
// subscribes here to recognise the agents being started.

export type TypedLineListener = (windowId: string, line: string) => void;

const listeners = new Set<TypedLineListener>();

export function onTypedLine(listener: TypedLineListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function announceTypedLine(windowId: string, line: string): void {
  for (const listener of listeners) listener(windowId, line);
}
