// The scoring-machine links' commands as the page calls them: the Cyrano
// socket and the BRQ2 link (the page's own broker, or a client of another).
import { call, quiet } from './command_call';

export const cyrano_status = () => quiet<unknown>('cyrano_status', undefined, null);
/** A port of null lets the link take its own default. */
export const cyrano_start = (port: number | null) => call<unknown>('cyrano_start', port === null ? {} : { port }, null);
export const cyrano_stop = () => call<unknown>('cyrano_stop', undefined, null);
export const cyrano_send = (piste: string, text: string) => call<unknown>('cyrano_send', { piste, text }, null);

export const brq2_status = () => quiet<unknown>('brq2_status', undefined, null);
export const brq2_host = (args: { port: number; username?: string; password?: string }) => call<unknown>('brq2_host', args, null);
export const brq2_connect = (args: { host: string; port: number; username?: string; password?: string }) => call<unknown>('brq2_connect', args, null);
export const brq2_disconnect = () => call<unknown>('brq2_disconnect', undefined, null);
export const brq2_publish = (message: { topic: string; payload: string; qos: number; retain: boolean }) =>
  call<unknown>('brq2_publish', { topic: message.topic, payload: message.payload, qos: message.qos, retain: message.retain }, null);
export const brq2_replay_retained = () => quiet<unknown>('brq2_replay_retained', undefined, []);
