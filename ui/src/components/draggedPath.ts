// The data type a file dragged from the sidebar carries: its absolute path.
// A terminal that receives it types the path, quoted for the shell.
export const DRAGGED_PATH_TYPE = "application/x-loomdeck-path";
