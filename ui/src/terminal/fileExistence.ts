// Whether a path names an existing file, asked of the core by listing its
// folder. Links are asked for on every hover of a line, so each folder's
// listing is kept for a few seconds.

import type { FileEntry } from "../bridge/protocol";
import { parentFolder } from "./pathLinks";

type ListDir = (path: string) => Promise<FileEntry[]>;

const KEEP_MS = 5000;

export class FileExistence {
  private listings = new Map<string, { at: number; files: Promise<Set<string>> }>();

  constructor(
    private readonly listDir: ListDir,
    private readonly now: () => number = Date.now,
  ) {}

  isFile(path: string): Promise<boolean> {
    const folder = parentFolder(path);
    let listing = this.listings.get(folder);
    if (!listing || this.now() - listing.at > KEEP_MS) {
      const files = this.listDir(folder).then(
        (entries) => new Set(entries.filter((entry) => !entry.is_dir).map((entry) => entry.name)),
        // A folder that cannot be listed holds no file we could open.
        () => new Set<string>(),
      );
      listing = { at: this.now(), files };
      this.listings.set(folder, listing);
    }
    const name = path.slice(path.lastIndexOf("/") + 1);
    return listing.files.then((files) => files.has(name));
  }
}
