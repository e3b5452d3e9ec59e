import { describe, expect, it } from "vitest";
import { containsHighlight, foldEntry, highlight, parseInline, parseMarkdown, splitTag, type Inline } from "../src/logic/markdown";

describe("parseInline", () => {
  it.each<{ name: string; text: string; want: Inline[] }>([
    { name: "plain", text: "hello <b>world</b>", want: [{ t: "text", s: "hello <b>world</b>" }] },
    { name: "strong", text: "a **b** c", want: [{ t: "text", s: "a " }, { t: "strong", s: "b" }, { t: "text", s: " c" }] },
    { name: "unclosed strong stays text", text: "a **b", want: [{ t: "text", s: "a **b" }] },
    { name: "emphasis", text: "*x*", want: [{ t: "em", s: "x" }] },
    { name: "code is verbatim", text: "`**x**`", want: [{ t: "code", s: "**x**" }] },
    { name: "https link", text: "[site](https://a.example/x)", want: [{ t: "link", s: "site", href: "https://a.example/x" }] },
    { name: "scheme in any case", text: "[s](HTTP://a.example)", want: [{ t: "link", s: "s", href: "HTTP://a.example" }] },
    { name: "nested parentheses two deep", text: "[w](https://w.example/a_(b_(c)))", want: [{ t: "link", s: "w", href: "https://w.example/a_(b_(c))" }] },
    { name: "three deep is text", text: "[w](https://w.example/((()))) ", want: [{ t: "text", s: "[w](https://w.example/((()))) " }] },
    { name: "mailto is text", text: "[mail](mailto:a@b.example)", want: [{ t: "text", s: "[mail](mailto:a@b.example)" }] },
    { name: "javascript is text", text: "[x](javascript:alert(1))", want: [{ t: "text", s: "[x](javascript:alert(1))" }] },
    { name: "bracket in link text is text", text: "[a[b](https://x.example)", want: [{ t: "text", s: "[a" }, { t: "link", s: "b", href: "https://x.example" }] },
    { name: "unbalanced address is text", text: "[a](https://x.example", want: [{ t: "text", s: "[a](https://x.example" }] },
  ])("$name", ({ text, want }) => expect(parseInline(text)).toEqual(want));

  it("refuses an address of 2049 characters and takes one of 2048", () => {
    const base = "https://x.example/";
    const ok = base + "a".repeat(2048 - base.length);
    expect(parseInline(`[l](${ok})`)).toEqual([{ t: "link", s: "l", href: ok }]);
    expect(parseInline(`[l](${ok}a)`)[0].t).toBe("text");
  });
});

describe("parseMarkdown", () => {
  it("builds headings, rules, lists, code and paragraphs", () => {
    const md = ["# Title", "### Small", "---", "  - one", "* two", "1. first", "2. second", "", "para <script>x</script>", "```", "<i>raw</i>", "```", "   ___  ", "#### four"].join("\n");
    expect(parseMarkdown(md).map((b) => (b.t === "list" ? `${b.t}:${b.ordered}:${b.items.length}` : b.t === "heading" ? `h${b.level}` : b.t))).toEqual([
      "h1", "h3", "rule", "list:false:2", "list:true:2", "para", "code", "rule", "para",
    ]);
    const code = parseMarkdown("```\n<i>raw</i>\n**x**\n```").at(0);
    expect(code).toEqual({ t: "code", lines: ["<i>raw</i>", "**x**"] });
  });

  it("ends a list at a blank line and does not take deep indentation as an item", () => {
    const blocks = parseMarkdown("- a\n\n- b\n   - c");
    expect(blocks.map((b) => b.t)).toEqual(["list", "list", "para"]);
  });
});

describe("entry tags and long entries", () => {
  it.each([
    { text: "[Balance] Warriors gain armour", tag: "Balance", rest: "Warriors gain armour" },
    { text: "[Balance]Warriors", tag: "Balance", rest: "Warriors" },
    { text: "[This tag is far too long to count] x", tag: null, rest: "[This tag is far too long to count] x" },
    { text: "No tag [x]", tag: null, rest: "No tag [x]" },
  ])("splitTag($text)", ({ text, tag, rest }) => {
    const got = splitTag(parseInline(text));
    expect(got.tag).toBe(tag);
    expect(got.rest.map((p) => p.s).join("")).toBe(rest);
  });

  const sentence = "Nineteen chars end."; // the full stop is the 19th character
  it("folds a 300-character entry after its first sentence", () => {
    const text = `${sentence} ${"x".repeat(300 - sentence.length - 1)}`;
    const { head, details } = foldEntry(parseInline(text));
    expect(head.map((p) => p.s).join("")).toBe(sentence);
    expect(details!.map((p) => p.s).join("")).toBe("x".repeat(300 - sentence.length - 1));
  });

  it.each([
    { name: "short entry", text: "Short. " + "y".repeat(100) },
    { name: "remainder under 80 characters", text: "z".repeat(200) + ". " + "y".repeat(60) },
    { name: "no sentence end", text: "w ".repeat(150) },
    { name: "early full stop only", text: "v1.2. " + "q".repeat(260) },
  ])("does not fold: $name", ({ text }) => expect(foldEntry(parseInline(text)).details).toBeNull());

  it("takes a colon only from position 160", () => {
    const text = "a: " + "b".repeat(170) + ": " + "c".repeat(100);
    const { head } = foldEntry(parseInline(text));
    expect(head.map((p) => p.s).join("")).toBe("a: " + "b".repeat(170) + ":");
  });
});

describe("highlight", () => {
  it.each([
    { text: "Warriors gain armour", q: "ARM".toLowerCase(), want: [["Warriors gain ", false], ["arm", true], ["our", false]] },
    { text: "aAa", q: "a", want: [["a", true], ["A", true], ["a", true]] },
    { text: "nothing", q: "", want: [["nothing", false]] },
    { text: "nothing", q: "zz", want: [["nothing", false]] },
  ])("$text / $q", ({ text, q, want }) => expect(highlight(text, q).map((s) => [s.s, s.mark])).toEqual(want));

  it("ignores code and link text", () => {
    expect(containsHighlight([{ t: "code", s: "armour" }, { t: "link", s: "armour", href: "https://x" }], "armour")).toBe(false);
    expect(containsHighlight([{ t: "em", s: "Armour" }], "armour")).toBe(true);
  });
});
