// The readers through which an event's stages see every draw: the pools
// rounds with their barrages, and the direct-elimination tables.
import type { StageReaders } from '../event/stages';
import type { Barrage } from '../pools/barrage';
import type { DrawnPools } from '../pools/drawn_pools';
import { POOL_STAGES } from '../pools/stage_readers';
import { de_handover, de_table, type DeTable } from './tableau';

export const EVENT_STAGES: StageReaders<DrawnPools, Barrage, DeTable> = {
  ...POOL_STAGES,
  table: (log, eventId, ordinal, spec, before, earlier) => de_table(log, eventId, { ordinal, spec, before }, earlier),
  table_handover: (_log, _eventId, table, before) => de_handover(table, before),
};
