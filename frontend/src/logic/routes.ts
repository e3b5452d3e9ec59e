// The four screens in navigation order.
export const ROUTES = [
  { route: "arena", name: "The Arena" },
  { route: "chronicles", name: "Chronicles" },
  { route: "triumph", name: "Hall of Triumph" },
  { route: "armory", name: "Armory" },
] as const;

export type Route = (typeof ROUTES)[number]["route"];

// A fragment or stored text as a route; anything unknown is the Arena.
// A fragment may arrive percent-encoded (a trailing blank as %20).
export function parseRoute(text: string | null | undefined): Route {
  let raw = (text ?? "").replace(/^#/, "");
  try {
    raw = decodeURIComponent(raw);
  } catch {
    // not encoded: taken as it is
  }
  const key = raw.trim().toLowerCase();
  return (ROUTES.find((r) => r.route === key)?.route ?? "arena") as Route;
}

export function routeName(route: Route): string {
  return ROUTES.find((r) => r.route === route)!.name;
}

// The route reached from `current` by a key of the vertical tab list, or null.
export function routeForKey(current: Route, key: string): Route | null {
  const i = ROUTES.findIndex((r) => r.route === current);
  const n = ROUTES.length;
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return ROUTES[(i + 1) % n].route;
    case "ArrowLeft":
    case "ArrowUp":
      return ROUTES[(i - 1 + n) % n].route;
    case "Home":
      return ROUTES[0].route;
    case "End":
      return ROUTES[n - 1].route;
    default:
      return null;
  }
}
