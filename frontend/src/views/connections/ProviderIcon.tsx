import type { ReactNode } from "react";
import { GLYPH_PATHS } from "../../kit/icons";
import { providerDisplay, type IconName } from "../../logic/connections/catalogue";

// Line drawings on a 24-unit grid, stroked in the colour of the provider's group.
const SHAPES: Record<IconName, ReactNode> = {
  database: GLYPH_PATHS.database,
  snowflake: (
    <>
      <path d="M12 2.5v19M3.8 7.25l16.4 9.5M3.8 16.75l16.4-9.5" />
      <path d="M9.5 4l2.5 2 2.5-2M9.5 20l2.5-2 2.5 2M4.2 10.4l3-.9-.6-3.1M19.8 13.6l-3 .9.6 3.1M4.2 13.6l3 .9-.6 3.1M19.8 10.4l-3-.9.6-3.1" />
    </>
  ),
  chart: (
    <>
      <path d="M3.5 3.5v17h17" />
      <path d="M8 16.5v-5M12.5 16.5v-9M17 16.5v-6.5" />
    </>
  ),
  "file-text": (
    <>
      <path d="M14 2.75H6.5a2 2 0 0 0-2 2v14.5a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V8.25z" />
      <path d="M14 2.75v5.5h5.5M8.5 13h7M8.5 16.75h7M8.5 9.25h2.5" />
    </>
  ),
  braces: (
    <>
      <path d="M8.5 3.5H7.75a2 2 0 0 0-2 2v3.75a2.75 2.75 0 0 1-2.25 2.75 2.75 2.75 0 0 1 2.25 2.75v3.75a2 2 0 0 0 2 2h.75" />
      <path d="M15.5 3.5h.75a2 2 0 0 1 2 2v3.75a2.75 2.75 0 0 0 2.25 2.75 2.75 2.75 0 0 0-2.25 2.75v3.75a2 2 0 0 1-2 2h-.75" />
    </>
  ),
  table: GLYPH_PATHS.table,
  code: GLYPH_PATHS.code,
  globe: GLYPH_PATHS.globe,
  map: (
    <>
      <path d="M3 6.25l6-2.5 6 2.5 6-2.5v14l-6 2.5-6-2.5-6 2.5z" />
      <path d="M9 3.75v14M15 6.25v14" />
    </>
  ),
  layers: (
    <>
      <path d="M12 3l9 4.75-9 4.75-9-4.75z" />
      <path d="M3 12.25L12 17l9-4.75M3 16.5l9 4.75 9-4.75" />
    </>
  ),
  "map-pin": GLYPH_PATHS.geometry,
};

export function Icon({ name, colour, size = 16 }: { name: IconName; colour: string; size?: number }) {
  return (
    <svg className="provider-icon" width={size} height={size} viewBox="0 0 24 24" fill="none" stroke={colour}
      strokeWidth={1.75} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" data-icon={name}>
      {SHAPES[name]}
    </svg>
  );
}

// A provider's icon as every view shows it; any id, alias or unknown kind is accepted.
export function ProviderIcon({ provider, size = 16 }: { provider: unknown; size?: number }) {
  const d = providerDisplay(provider);
  return <Icon name={d.icon} colour={d.colour} size={size} />;
}
