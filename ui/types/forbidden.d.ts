// Stands in for React, React DOM and xterm.js in the plain modules' type
// check (tsconfig.logic.json): an import of any of them finds nothing here.
export {};
