// How the Barracks reads the launcher's profile answers: which form field a
// refusal belongs to, whether a failed profile list means a damaged store (a
// reset helps) or one that cannot be read right now (a retry helps), and the
// length checks the page can make before asking.

export type ProfileField = "label" | "account" | "serverSelect" | "password";

export const PROFILE_FIELDS: readonly ProfileField[] = ["label", "account", "serverSelect", "password"];

// The launcher's refusal starts with the field as the form labels it:
// "Label must be at most 40 characters (…)".
const FIELD_NAMES: Record<ProfileField, string> = {
  label: "Label",
  account: "Account",
  serverSelect: "Server select",
  password: "Password",
};

// The field a refusal is about, or null when it is about no single field
// (the profile limit, a store that cannot be opened).
export function refusalField(text: string): ProfileField | null {
  return PROFILE_FIELDS.find((f) => text.startsWith(`${FIELD_NAMES[f]} must `)) ?? null;
}

export const CORRUPT_STORE = "profile store is corrupt; reset profiles to continue";

// "corrupt": the store is damaged and only a reset brings it back;
// "unavailable": anything else, such as a locked keyring or a key file that
// cannot be read, where trying again later may succeed and a reset would
// throw away profiles that are still sound.
export function storeProblem(text: string): "corrupt" | "unavailable" {
  return text.startsWith(CORRUPT_STORE) ? "corrupt" : "unavailable";
}

// The launcher's limits, in UTF-8 bytes after trimming (an input's maxLength
// counts UTF-16 units, so 14 "€" pass it at 42 bytes).
const LIMITS: readonly [ProfileField, number, number][] = [
  ["label", 1, 40],
  ["account", 1, 64],
];

const utf8 = new TextEncoder();

// The refusal the launcher would give for these values' lengths, in its own
// words, or null when the lengths are fine. Other checks stay with the
// launcher, whose answer is shown whatever it is.
export function lengthRefusal(values: Partial<Record<ProfileField, string>>): string | null {
  for (const [name, min, max] of LIMITS) {
    const bytes = utf8.encode((values[name] ?? "").trim()).length;
    if (bytes < min) return `${FIELD_NAMES[name]} must not be empty.`;
    if (bytes > max) return `${FIELD_NAMES[name]} must be at most ${max} characters (accented letters and symbols count as 2 or 3).`;
  }
  return null;
}
