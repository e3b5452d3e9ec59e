import { describe, expect, it } from "vitest";
import { lengthRefusal, refusalField, storeProblem } from "../src/logic/profiles";

const LOCKED = "Your saved profiles are locked: unlock your keyring (or start your desktop's keyring service), then try again.";

describe("the field a profile refusal belongs to", () => {
  it.each([
    ["profile: label must be at least 1 characters", "label"],
    ["profile: label must be at most 40 characters", "label"],
    ["profile: label must not contain control characters", "label"],
    ["profile: account must be at most 64 characters", "account"],
    ["profile: serverSelect must be at most 256 characters", "serverSelect"],
    ["profile: serverSelect must not contain control characters", "serverSelect"],
    ["profile: password must be at most 256 characters", "password"],
  ])("%s → %s", (text, field) => expect(refusalField(text)).toBe(field));

  it.each([
    ["profile: at most 100 profiles can be saved"],
    ["profile store is corrupt; reset profiles to continue: bad tag"],
    [LOCKED],
    ["profile: read key file: permission denied"],
    ["profile not found"],
    // a field name only counts as a whole word right after the prefix
    ["profile: labels must be at most 40 characters"],
    ["profile: accountant refused"],
    ["Profile: label must be at most 40 characters"],
    ["error: profile: label must be at most 40 characters"],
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
    [{ label: euro.repeat(14), account: "a" }, "profile: label must be at most 40 characters"],
    [{ label: "x".repeat(41), account: "a" }, "profile: label must be at most 40 characters"],
    [{ label: "   ", account: "a" }, "profile: label must be at least 1 characters"],
    [{ label: "  padded label  ".padEnd(50), account: "a" }, null], // counted after trimming
    [{ label: "Sevrin", account: "" }, "profile: account must be at least 1 characters"],
    [{ label: "Sevrin", account: "ä".repeat(33) }, "profile: account must be at most 64 characters"], // 66 bytes
    [{ label: "x".repeat(41), account: "" }, "profile: label must be at most 40 characters"], // the label first, as the launcher checks
  ])("%j → %s", (values, want) => expect(lengthRefusal(values)).toBe(want));

  it("every sentence it gives is one the form places under its field", () => {
    expect(refusalField(lengthRefusal({ label: euro.repeat(14), account: "a" })!)).toBe("label");
    expect(refusalField(lengthRefusal({ label: "a", account: "" })!)).toBe("account");
  });
});
