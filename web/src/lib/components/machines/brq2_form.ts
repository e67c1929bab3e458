// The BRQ2 form of the machines page: it starts from the saved settings,
// follows the running link until the user types, and turns into the
// arguments of the engine's host and connect.
import { DEFAULT_BROKER_HOST, type Brq2LinkSettings, type Brq2Status } from '../../apparatus/brq2_link';
import { BRQ2_PORT, port_of_field } from './machines_view';

export interface Brq2Form {
  mode: 'broker' | 'client';
  host: string;
  brokerPort: string;
  clientPort: string;
  username: string;
  password: string;
  /** Fields the user chose or typed in: the status no longer moves them. */
  typed: { mode: boolean; host: boolean; brokerPort: boolean; clientPort: boolean };
}

export function initial_form(saved: Brq2LinkSettings | null): Brq2Form {
  return {
    mode: saved?.mode ?? 'broker',
    host: saved?.host ?? DEFAULT_BROKER_HOST,
    brokerPort: String(saved?.brokerPort ?? BRQ2_PORT),
    clientPort: String(saved?.clientPort ?? BRQ2_PORT),
    username: saved?.username ?? '',
    password: '',
    typed: { mode: false, host: false, brokerPort: false, clientPort: false },
  };
}

const ACTIVE = new Set(['listening', 'connected', 'connecting']);
export const is_active = (s: Brq2Status | null): boolean => s !== null && ACTIVE.has(s.state);
export const active_client = (s: Brq2Status | null): boolean => s?.mode === 'client' && is_active(s);

/** The form as the link's status moves the fields the user has not touched. */
export function follow_status(form: Brq2Form, s: Brq2Status | null): Brq2Form {
  if (s === null) return form;
  const next = { ...form };
  if (!form.typed.mode && is_active(s) && (s.mode === 'broker' || s.mode === 'client')) next.mode = s.mode;
  const port = typeof s.port === 'number' ? String(s.port) : null;
  if (s.mode === 'broker' && port !== null && !form.typed.brokerPort) next.brokerPort = port;
  if (active_client(s)) {
    if (!form.typed.host && typeof s.host === 'string' && s.host !== '') next.host = s.host;
    if (!form.typed.clientPort && port !== null) next.clientPort = port;
  }
  return next;
}

export const broker_args = (f: Brq2Form): { port: number } => ({ port: port_of_field(f.brokerPort, BRQ2_PORT) });

export function connect_args(f: Brq2Form): { host: string; port: number; username?: string; password?: string } {
  const args: { host: string; port: number; username?: string; password?: string } = {
    host: f.host.trim() || DEFAULT_BROKER_HOST,
    port: port_of_field(f.clientPort, BRQ2_PORT),
  };
  if (f.username.trim() !== '') args.username = f.username.trim();
  if (f.password !== '') args.password = f.password;
  return args;
}
