// Where command lines typed into terminals are announced. Agent tracking
// subscribes here to recognise the agents being started.

export type CommandListener = (windowId: string, line: string) => void;

const listeners = new Set<CommandListener>();

export function onCommand(listener: CommandListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function announceCommand(windowId: string, line: string): void {
  for (const listener of listeners) listener(windowId, line);
}
