// A link clicked in a terminal opens outside the page: a new tab in a
// browser; in the desktop window, the window turns the new-window request
// into the desktop's default handler for the address. The address goes with
// the request itself: a blank window filled in afterwards (the link add-on's
// own way) is refused by the desktop window and opens nothing.
export function openLink(_event: MouseEvent, uri: string): void {
  window.open(uri, "_blank", "noopener,noreferrer");
}
