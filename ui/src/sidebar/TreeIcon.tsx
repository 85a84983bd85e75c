// The tree's icons, in a 24-unit view box. Files are a page with a folded
// corner and a mark of their kind drawn in the panel colour over it.

import type { TreeKind } from "./fileTree";

const PANEL = "#0b0d12";

function KindMark({ kind }: { kind: TreeKind }) {
  const mark = { stroke: PANEL, strokeWidth: 1.6, fill: "none", opacity: 0.7, strokeLinecap: "round" as const };
  switch (kind) {
    case "image":
      return (
        <g {...mark}>
          <path d="M7 18l3.5-4 2.5 2.5 2-2 2 3.5" />
          <circle cx="9.5" cy="11" r="1.3" />
        </g>
      );
    case "video":
      return <path d="M10 11v6l5-3z" fill={PANEL} opacity={0.7} />;
    case "pdf":
      return <path d="M8 13h8M8 16.5h6" {...mark} />;
    case "code":
      return <path d="M10 12l-2.5 2.5L10 17M14 12l2.5 2.5L14 17" {...mark} />;
    default:
      return null;
  }
}

export function TreeIcon({ kind, open = false }: { kind: TreeKind; open?: boolean }) {
  return (
    <svg className={`tree-icon ${kind}`} viewBox="0 0 24 24" aria-hidden="true">
      {kind === "folder" ? (
        <FolderShape open={open} />
      ) : (
        <>
          <path d="M6 3h8l5 5v13H6z" fill="currentColor" />
          <path d="M14 3v5h5" fill="none" stroke={PANEL} strokeWidth={1.2} opacity={0.5} />
          <KindMark kind={kind} />
        </>
      )}
    </svg>
  );
}

export function FolderShape({ open }: { open: boolean }) {
  return open ? (
    <path
      d="M3 7V5.5A1.5 1.5 0 0 1 4.5 4H9l2 2h7.5A1.5 1.5 0 0 1 20 7.5V9H7.2L4 19.5 3 19zM7.2 9H22l-3.3 10.5H4z"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinejoin="round"
    />
  ) : (
    <path
      d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinejoin="round"
    />
  );
}
