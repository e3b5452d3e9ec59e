// Interface state shared by the frame and the four screens.

export interface Preferences {
  theme: string;
  autoPlayEnabled: boolean;
  countdownSeconds: number;
  environment: string;
  minimizeOnLaunch: boolean;
  boxStagger: boolean;
  boxStaggerOffsetPx: number;
  activeProfileId: string;
  // Payloads a patch fetches at once, and its bandwidth limit in kB/s (0: none).
  downloadTransfers: number;
  downloadLimitKBps: number;
}

export interface EnvironmentInfo {
  key: string;
  name: string;
  configured: boolean;
}

export interface ConfigStatus {
  source: string;
  message: string;
  err: string;
  cachedAt: string;
}

export const DEFAULT_WEBSITE = "https://www.carvossa.example/";
export const DEFAULT_DIRECTX = "https://www.microsoft.com/download/details.aspx?id=35";

export const S = {
  preferences: {
    theme: "",
    autoPlayEnabled: false,
    countdownSeconds: 15,
    environment: "live",
    minimizeOnLaunch: false,
    boxStagger: true,
    boxStaggerOffsetPx: 40,
    activeProfileId: "",
    downloadTransfers: 4,
    downloadLimitKBps: 0,
  } as Preferences,
  launcherState: "unconfigured",
  launcherMessage: "",
  launcherDetail: "",
  environments: [] as EnvironmentInfo[],
  devMode: false,
  configStatus: { source: "default", message: "", err: "", cachedAt: "" } as ConfigStatus,
  links: { website: DEFAULT_WEBSITE, discord: "", directX: DEFAULT_DIRECTX, download: "" },
  version: "",
  updateAvailable: false,
  updateInstalling: false,
  latestVersion: "",
  runningClientsPresent: false,
};

export function readPreferences(raw: any, keepActive = false): Preferences {
  const p = raw ?? {};
  const prev = S.preferences.activeProfileId;
  return {
    theme: typeof p.theme === "string" ? p.theme : "",
    autoPlayEnabled: !!p.autoPlayEnabled,
    countdownSeconds: typeof p.countdownSeconds === "number" ? p.countdownSeconds : 15,
    environment: typeof p.environment === "string" && p.environment ? p.environment : "live",
    minimizeOnLaunch: !!p.minimizeOnLaunch,
    boxStagger: typeof p.boxStagger === "boolean" ? p.boxStagger : true,
    boxStaggerOffsetPx: typeof p.boxStaggerOffsetPx === "number" ? p.boxStaggerOffsetPx : 40,
    activeProfileId: typeof p.activeProfileId === "string" && p.activeProfileId ? p.activeProfileId : keepActive ? prev : "",
    downloadTransfers: typeof p.downloadTransfers === "number" ? p.downloadTransfers : 4,
    downloadLimitKBps: typeof p.downloadLimitKBps === "number" ? p.downloadLimitKBps : 0,
  };
}

export function currentEnvironment(): EnvironmentInfo | undefined {
  return S.environments.find((e) => e.key === S.preferences.environment);
}

export function environmentName(key: string): string {
  const env = S.environments.find((e) => e.key === key);
  return env?.name || key;
}

export const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err ?? ""));
