import { describe, expect, it } from "vitest";
import { entryCount, matchesSearch, normaliseSearch, splitReleases } from "../src/logic/changelog";

describe("splitReleases", () => {
  it.each([
    { name: "prose before a release heading is dropped", md: "Intro prose\n\n## 1.4.0 - 2025-03-01\n- one", want: [{ version: "1.4.0", date: "2025-03-01", title: "", entries: 1 }] },
    { name: "update form with brackets, date and title", md: "# Update [1.5.0] (2025-04-02): Spring games\n- a\n* b", want: [{ version: "1.5.0", date: "2025-04-02", title: "Spring games", entries: 2 }] },
    { name: "a release-date line in the body wins", md: "# Update [1.5.0] (2025-04-02): Spring games\n*Release Date: 2025-04-09*  \n- a", want: [{ version: "1.5.0", date: "2025-04-09", title: "Spring games", entries: 1 }] },
    { name: "release form ends the version at the first dash", md: "## 1.4.0-rc.1", want: [{ version: "1.4.0", date: "rc.1", title: "", entries: 0 }] },
    { name: "update form keeps a hyphenated version whole", md: "# update 1.4.0-rc.1", want: [{ version: "1.4.0-rc.1", date: "", title: "", entries: 0 }] },
    { name: "bracketed release form with an en dash", md: "## [2.0.0] – 2025-06-01", want: [{ version: "2.0.0", date: "2025-06-01", title: "", entries: 0 }] },
    { name: "update form without brackets and with a colon", md: "# UPDATE 1.6.0: Tidy", want: [{ version: "1.6.0", date: "", title: "Tidy", entries: 0 }] },
    { name: "a heading of neither form is dropped", md: "# Changelog\n- x\n## 1.0.0\n- y", want: [{ version: "1.0.0", date: "", title: "", entries: 1 }] },
    { name: "CRLF line ends", md: "## 1.0.0 - d\r\n- y\r\n  * z\r\n", want: [{ version: "1.0.0", date: "d", title: "", entries: 2 }] },
    { name: "empty text", md: "", want: [] },
  ])("$name", ({ md, want }) => {
    expect(splitReleases(md).map(({ body: _body, ...rest }) => rest)).toEqual(want);
  });

  it("keeps a level-3 heading inside its release", () => {
    const [r, ...more] = splitReleases("## 1.0.0\n### Fixes\n- a\n## 0.9.0\n- b");
    expect(r.body).toBe("### Fixes\n- a");
    expect(more.map((m) => m.version)).toEqual(["0.9.0"]);
  });
});

describe("search", () => {
  const releases = splitReleases("## 1.4.0 - 2025-03-01\n- Warriors gain armour\n## 1.3.0 - 2025-01-15\n- Rogues stealthier");
  it.each([
    { q: "", want: ["1.4.0", "1.3.0"] },
    { q: "  ROGUES ", want: ["1.3.0"] },
    { q: "2025-01", want: ["1.3.0"] },
    { q: "1.4.0", want: ["1.4.0"] },
    { q: "dragons", want: [] },
  ])("'$q' matches $want", ({ q, want }) => {
    const query = normaliseSearch(q);
    expect(releases.filter((r) => matchesSearch(r, query)).map((r) => r.version)).toEqual(want);
  });

  it.each([
    [0, "0 entries"],
    [1, "1 entry"],
    [7, "7 entries"],
  ])("entryCount(%i) = %s", (n, want) => expect(entryCount(n)).toBe(want));
});
