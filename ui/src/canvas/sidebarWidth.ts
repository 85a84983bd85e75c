// The open sidebar's width in pixels, as sidebar.css gives `.sidebar`. The
// canvas runs under the sidebar, so a view meant to be seen leaves it free.
export const SIDEBAR_WIDTH = 280;
