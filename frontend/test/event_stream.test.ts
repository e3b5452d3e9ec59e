import { describe, expect, it } from "vitest";
import { EventStreamParser } from "../src/logic/event_stream";

// What the launcher sends, cut into pieces wherever the network may cut it.
const STREAM =
  ': keep-alive\n\nevent: patch:progress\ndata: {"percent":5}\n\n' +
  "event: clients:updated\r\ndata: [1,\r\ndata: 2]\r\n\r\n" +
  "event: profiles:updated\rdata: null\r\r" +
  "event: dialog:closed\ndata\n\n" +
  "event: ignored-without-data\n\n" +
  'data: {"plain":true}\n\n';

const WANT = [
  { name: "patch:progress", data: '{"percent":5}' },
  { name: "clients:updated", data: "[1,\n2]" },
  { name: "profiles:updated", data: "null" },
  { name: "dialog:closed", data: "" },
  { name: "message", data: '{"plain":true}' },
];

describe("EventStreamParser", () => {
  it.each([
    ["whole", [STREAM]],
    ["one character at a time", [...STREAM]],
    ["cut between CR and LF", STREAM.split(/(?<=\r)(?=\n)/)],
    ["in pieces of seven", STREAM.match(/[\s\S]{1,7}/g) ?? []],
  ])("reads the same events when the stream arrives %s", (_, pieces) => {
    const parser = new EventStreamParser();
    expect(pieces.flatMap((p) => parser.push(p))).toEqual(WANT);
  });

  it("holds an unfinished event until its blank line arrives", () => {
    const parser = new EventStreamParser();
    expect(parser.push("event: update:failed\ndata: {}\n")).toEqual([]);
    expect(parser.push("\n")).toEqual([{ name: "update:failed", data: "{}" }]);
  });
});
