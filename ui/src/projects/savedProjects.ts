// The saved projects offered by the picker, from the core's list.

export type SavedProjectRecord = { path: string; name: string; last_used?: number | null };

export type SavedProject = { path: string; name: string; lastUsed: number };

/** Keeps the core's order; a record without a time gets 0. */
export function toSavedProjects(records: readonly SavedProjectRecord[]): SavedProject[] {
  return records.map((record) => ({ path: record.path, name: record.name, lastUsed: record.last_used ?? 0 }));
}
