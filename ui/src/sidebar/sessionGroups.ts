// The sidebar's terminals grouped by the host they run on: this machine's
// first, then each other host in the order its first terminal has on the
// canvas. Every row keeps its place in the whole list, which is the index
// the voice tools and `ctl` take.

export type HostRow = { id: string; host?: string };

export type HostGroup<Row> = { host: string; rows: { row: Row; index: number }[] };

export function groupByHost<Row extends HostRow>(rows: readonly Row[]): HostGroup<Row>[] {
  const groups = new Map<string, HostGroup<Row>>([["", { host: "", rows: [] }]]);
  rows.forEach((row, index) => {
    const host = row.host ?? "";
    let group = groups.get(host);
    if (!group) groups.set(host, (group = { host, rows: [] }));
    group.rows.push({ row, index });
  });
  const [local, ...others] = groups.values();
  return local.rows.length > 0 || others.length === 0 ? [local, ...others] : others;
}
