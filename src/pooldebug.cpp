// Debug-mode help with the record pools: use and high-water marks, the
// quarantine, and the notes that say how the object behind a stale handle died.
#include "pooldebug.h"

#include <cstdio>
#include <cstring>

#include "font.h"
#include "gameloop.h"
#include "hud.h"
#include "log.h"
#include "misc.h"
#include "world.h"

// ---- Constants -------------------------------------------------------------

constexpr int WATCHED_MAX = 16;
constexpr uint32_t HUD_BACK = 0xC0000000u; // translucent black
constexpr uint32_t HUD_TEXT = 0xFFFFFFFFu;
constexpr uint32_t HUD_HOT = 0xFF4040FFu; // red: above the warning mark
constexpr float HUD_X = 4, HUD_Y = 4, HUD_PAD = 4;

// ---- Private types -----------------------------------------------------------

// How a record of a handle pool died; kept in the pool's side data, so it
// outlives the zeroed record until the cell dies again.
struct Note {
    int32_t objtype; // the record's tag before it was released; 0: no note
    uint32_t frame;  // frame_count when it died
    int32_t cause;   // DeathCause
    char text[80];   // DeathContext::text
};

struct Watched {
    mem_pool *mp;
    const char *key;
};

// ---- Module state ----------------------------------------------------------

static struct {
    Watched pools[WATCHED_MAX];
    int num_pools;
    DeathContext cause; // why records are being released now
    bool overlay;       // the table is shown
} pd;

// ---- Helpers ---------------------------------------------------------------

static void write_note(Note *n, int objtype)
{
    n->objtype = objtype;
    n->frame = frame_count;
    n->cause = pd.cause.cause;
    memcpy(n->text, pd.cause.text, sizeof n->text);
}

// Every release in a pool with notes notes the dying record. Worlds are noted
// when they are killed, which is when their handles stop working; their
// records are released later, by the frame loop.
static void on_release(mem_pool *mp, void *record)
{
    if (mp == &mp_world)
        return;
    Note *n = static_cast<Note *>(mp_side(mp, record));
    if (n != nullptr)
        write_note(n, *static_cast<const int *>(record));
}

// The watched pool whose block holds addr as a record address, with notes.
static const mem_pool *pool_of(const void *addr)
{
    for (int i = 0; i < pd.num_pools; i++) {
        if (mp_side(pd.pools[i].mp, addr) != nullptr)
            return pd.pools[i].mp;
    }
    return nullptr;
}

static const char *bare_name(const mem_pool *mp)
{
    const char *space = strchr(mp->name, ' ');
    return space != nullptr ? space + 1 : mp->name;
}

// ---- Set-up ------------------------------------------------------------------

void pooldebug_watch(mem_pool *mp, const char *key, bool notes)
{
    const unsigned side = notes ? static_cast<unsigned>(sizeof(Note)) : 0;
    mp_debug_init(mp, mp_debug_quarantine(mp, side), side, key);
    mem_release_hook = on_release;
    for (int i = 0; i < pd.num_pools; i++) {
        if (pd.pools[i].mp == mp)
            return; // set up again (audio reopened)
    }
    ENGINE_CHECK(pd.num_pools < WATCHED_MAX);
    pd.pools[pd.num_pools++] = Watched{mp, key};
}

int pooldebug_on(void)
{
    return pd.num_pools > 0;
}

void pooldebug_reset(void)
{
    memset(&pd, 0, sizeof pd);
    mem_release_hook = nullptr;
}

// ---- Pool use ----------------------------------------------------------------

void pooldebug_report(void)
{
    if (pd.num_pools == 0)
        return;
    log_msg("Pool use (size, in use now, most in use at once, config.lua key):");
    for (int i = 0; i < pd.num_pools; i++) {
        const MemUse u = mp_use(pd.pools[i].mp);
        if (u.size == 0)
            continue; // a pool closed already (audio after shutdown)
        log_msg("    %-22s %7u %7u %7u  %s", bare_name(pd.pools[i].mp), u.size, u.in_use,
                u.high_water, pd.pools[i].key);
    }
}

void pooldebug_toggle_overlay(void)
{
    pd.overlay = !pd.overlay;
}

int pooldebug_overlay_shown(void)
{
    return pd.overlay;
}

void pooldebug_draw(void)
{
    char line[96];
    const float row_h = static_cast<float>(FONT_CELL_H);
    const float w = 62 * 6 + 2 * HUD_PAD;
    const float h = static_cast<float>(pd.num_pools + 1) * row_h + 2 * HUD_PAD;
    hud_rect(HUD_X, HUD_Y, w, h, HUD_BACK);
    float y = HUD_Y + HUD_PAD;
    hud_text(HUD_X + HUD_PAD, y, "pool                     size  in use    high  key", HUD_TEXT);
    for (int i = 0; i < pd.num_pools; i++) {
        y += row_h;
        const MemUse u = mp_use(pd.pools[i].mp);
        snprintf(line, sizeof line, "%-22.22s %7u %7u %7u  %s", bare_name(pd.pools[i].mp), u.size,
                 u.in_use, u.high_water, pd.pools[i].key);
        const bool hot =
            static_cast<uint64_t>(u.high_water) * 10u > static_cast<uint64_t>(u.size) * 9u;
        hud_text(HUD_X + HUD_PAD, y, line, hot ? HUD_HOT : HUD_TEXT);
    }
}

// ---- Stale handles -----------------------------------------------------------

DeathContext pooldebug_cause_save(void)
{
    return pd.cause;
}

void pooldebug_cause_restore(const DeathContext &c)
{
    pd.cause = c;
}

void pooldebug_cause_script(lua_State *L)
{
    lua_Debug ar;
    pd.cause.cause = DEATH_SCRIPT;
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
        snprintf(pd.cause.text, sizeof pd.cause.text, "%s:%d", ar.short_src, ar.currentline);
    else
        snprintf(pd.cause.text, sizeof pd.cause.text, "a script call");
}

void pooldebug_cause(int cause)
{
    pd.cause.cause = cause;
    pd.cause.text[0] = '\0';
}

DeathContext pooldebug_world_killed(World *w)
{
    const DeathContext saved = pd.cause;
    Note *n = static_cast<Note *>(mp_side(&mp_world, w));
    if (n != nullptr)
        write_note(n, OBJTYPE_WORLD);
    if (pd.cause.cause != DEATH_CLEAR && pd.cause.cause != DEATH_RESTART) {
        pd.cause.cause = DEATH_WORLD;
        snprintf(pd.cause.text, sizeof pd.cause.text, "%s", w->name);
    }
    return saved;
}

int pooldebug_describe(const void *record, char *out, size_t n)
{
    if (record == nullptr || pd.num_pools == 0)
        return 0;
    const mem_pool *mp = pool_of(record);
    if (mp == nullptr)
        return 0;
    const Note *note = static_cast<const Note *>(mp_side(mp, record));
    // A note tells of the cell's last death; it applies while the cell has not
    // been taken again (a killed world keeps its record until the frame ends).
    const bool dead = mp == &mp_world ? static_cast<const World *>(record)->killme != 0 ||
                                            !mp_record_in_use(mp, record)
                                      : !mp_record_in_use(mp, record);
    if (note->objtype == 0 || !dead)
        return 0;
    const int tag = note->objtype;
    const char *kind = object_name(&tag);
    switch (note->cause) {
    case DEATH_SCRIPT:
        snprintf(out, n, "Stale handle: a %s, destroyed at frame %u by %s.", kind, note->frame,
                 note->text);
        break;
    case DEATH_WORLD:
        snprintf(out, n, "Stale handle: a %s, destroyed at frame %u with its world `%s`.", kind,
                 note->frame, note->text);
        break;
    case DEATH_CLEAR:
        snprintf(out, n, "Stale handle: a %s, destroyed at frame %u by Clear.", kind, note->frame);
        break;
    case DEATH_RESTART:
        snprintf(out, n, "Stale handle: a %s, destroyed at frame %u by a restart.", kind,
                 note->frame);
        break;
    default:
        snprintf(out, n, "Stale handle: a %s, destroyed at frame %u.", kind, note->frame);
        break;
    }
    return 1;
}
