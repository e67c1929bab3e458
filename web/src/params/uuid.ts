import type { ParamMatcher } from '@sveltejs/kit';

import { is_uuid } from '$lib/log/backup';

// Only a canonical lower-case UUID names a competition, venue or account.
export const match: ParamMatcher = (param) => is_uuid(param);
