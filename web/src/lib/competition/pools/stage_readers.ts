// The readers through which an event's stages see their draws: the pools
// rounds with their barrages and hand-overs. Direct-elimination tables are
// not read yet, so a DE stage shows undrawn.
import type { StageReaders, TableView } from '../event/stages';
import { pools_handover } from '../cuts/stage_progression';
import { barrage_at_cut, type Barrage } from './barrage';
import { pools_from_log, type DrawnPools } from './drawn_pools';

export const POOL_STAGES: StageReaders<DrawnPools, Barrage, TableView> = {
  pools: pools_from_log,
  barrage: barrage_at_cut,
  pools_handover: (_log, _eventId, drawn, barrage, cut) => pools_handover(drawn, barrage, cut),
  table: () => null,
  table_handover: () => {
    throw new Error('No table is read yet');
  },
};
