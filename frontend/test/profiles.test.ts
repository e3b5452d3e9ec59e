import { describe, expect, it } from "vitest";
import { lengthRefusal, refusalField, storeProblem } from "../src/logic/profiles";

const LOCKED = "Your saved profiles are locked: unlock your keyring (or start your desktop's keyring service), then try again.";

describe("the field a profile refusal belongs to", () => {
  it.each([
    ["Label must not be empty.", "label"],
    ["Label must be at most 40 characters (accented letters and symbols count as 2 or 3).", "label"],
    ["Label must not contain tabs, line breaks or other control characters.", "label"],
    ["Account must be at most 64 characters (accented letters and symbols count as 2 or 3).", "account"],
    ["Server select must be at most 256 characters (accented letters and symbols count as 2 or 3).", "serverSelect"],
    ["Server select must not contain tabs, line breaks or other control characters.", "serverSelect"],
    ["Password must be at most 256 characters (accented letters and symbols count as 2 or 3).", "password"],
  ])("%s → %s", (text, field) => expect(refusalField(text)).toBe(field));

  it.each([
    ["You have 100 profiles, the most the launcher keeps. Delete one to add another."],
    ["profile store is corrupt; reset profiles to continue: bad tag"],
    [LOCKED],
    ["profile: read key file: permission denied"],
    ["That profile no longer exists."],
    // a field name counts only at the start, as a whole word, in the form's spelling
    ["Labels must be at most 40 characters"],
    ["Accountant refused"],
    ["label must be at most 40 characters"],
    ["Server selection must not be empty."],
    ["error: Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."],
    [""],
  ])("%j belongs to no field", (text) => expect(refusalField(text)).toBeNull());
});

describe("a profile list that cannot be read", () => {
  it.each([
    ["profile store is corrupt; reset profiles to continue", "corrupt"],
    ["profile store is corrupt; reset profiles to continue: authentication failed", "corrupt"],
    // a locked keyring must never be offered a reset
    [LOCKED, "unavailable"],
    ["profile: read key file: permission denied", "unavailable"],
    ["key file looks corrupt to the keyring helper", "unavailable"],
    ["", "unavailable"],
  ])("%j is %s", (text, want) => expect(storeProblem(text)).toBe(want));
});

describe("length checks before saving", () => {
  const euro = "€"; // 3 bytes in UTF-8, 1 unit for an input's maxLength
  it.each([
    [{ label: "Sevrin", account: "sevrin_acc" }, null],
    [{ label: "x".repeat(40), account: "y".repeat(64) }, null],
    [{ label: `${euro.repeat(13)}x`, account: "a" }, null], // 40 bytes
    [{ label: euro.repeat(14), account: "a" }, "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."],
    [{ label: "x".repeat(41), account: "a" }, "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."],
    [{ label: "   ", account: "a" }, "Label must not be empty."],
    [{ label: "  padded label  ".padEnd(50), account: "a" }, null], // counted after trimming
    [{ label: "Sevrin", account: "" }, "Account must not be empty."],
    [{ label: "Sevrin", account: "ä".repeat(33) }, "Account must be at most 64 characters (accented letters and symbols count as 2 or 3)."], // 66 bytes
    [{ label: "x".repeat(41), account: "" }, "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)."], // the label first, as the launcher checks
  ])("%j → %s", (values, want) => expect(lengthRefusal(values)).toBe(want));

  it("every sentence it gives is one the form places under its field", () => {
    expect(refusalField(lengthRefusal({ label: euro.repeat(14), account: "a" })!)).toBe("label");
    expect(refusalField(lengthRefusal({ label: "a", account: "" })!)).toBe("account");
  });
});
