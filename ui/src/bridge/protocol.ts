// The shape of the page's side of the bridge: how a module that is handed the
// bridge (rather than importing the socket module) calls a command or hears
// an event. Plain types only, so logic modules and their tests use them
// without a socket.

export type BridgeEvent<T> = { event: string; payload: T };

// Sends one command; resolves with its result or rejects with the core's exact text.
export type Invoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// Subscribes to one event; answers the function that unsubscribes.
export type Listen = <T = any>(event: string, handler: (event: { payload: T }) => void) => () => void;
