// A stand-in for ALSA's sequencer where the machine has none (no /dev/snd/seq, as in containers):
// enough of snd_seq_* for Qtractor's engine to start, with no MIDI ever arriving, so that the
// LV2 plug-in can be tried in Qtractor there (QSocketNotifier warns once about the fake handle).
//
//     gcc -shared -fPIC -O2 -o /tmp/alsa-seq-stub.so scripts/alsa-seq-stub.c
//     jackd --no-realtime -d dummy &
//     LD_PRELOAD=/tmp/alsa-seq-stub.so qtractor
#include <alsa/asoundlib.h>
#include <errno.h>
#include <string.h>

static int fake;
int snd_seq_open (snd_seq_t** seq, const char* n, int s, int m)
{
    (void) n;
    (void) s;
    (void) m;
    *seq = (snd_seq_t*) &fake;
    return 0;
}
int snd_seq_close (snd_seq_t* s)
{
    (void) s;
    return 0;
}
int snd_seq_client_id (snd_seq_t* s)
{
    (void) s;
    return 128;
}
int snd_seq_set_client_name (snd_seq_t* s, const char* n)
{
    (void) s;
    (void) n;
    return 0;
}
static int nextPort;
int snd_seq_create_simple_port (snd_seq_t* s, const char* n, unsigned int c, unsigned int t)
{
    (void) s;
    (void) n;
    (void) c;
    (void) t;
    return nextPort++;
}
int snd_seq_delete_simple_port (snd_seq_t* s, int p)
{
    (void) s;
    (void) p;
    return 0;
}
int snd_seq_alloc_queue (snd_seq_t* s)
{
    (void) s;
    return 0;
}
int snd_seq_free_queue (snd_seq_t* s, int q)
{
    (void) s;
    (void) q;
    return 0;
}
int snd_seq_control_queue (snd_seq_t* s, int q, int t, int v, snd_seq_event_t* e)
{
    (void) s;
    (void) q;
    (void) t;
    (void) v;
    (void) e;
    return 0;
}
int snd_seq_drain_output (snd_seq_t* s)
{
    (void) s;
    return 0;
}
int snd_seq_drop_input (snd_seq_t* s)
{
    (void) s;
    return 0;
}
int snd_seq_drop_output (snd_seq_t* s)
{
    (void) s;
    return 0;
}
int snd_seq_event_input (snd_seq_t* s, snd_seq_event_t** e)
{
    (void) s;
    *e = NULL;
    return -EAGAIN;
}
int snd_seq_event_input_pending (snd_seq_t* s, int f)
{
    (void) s;
    (void) f;
    return 0;
}
int snd_seq_event_output (snd_seq_t* s, snd_seq_event_t* e)
{
    (void) s;
    (void) e;
    return 0;
}
int snd_seq_event_output_direct (snd_seq_t* s, snd_seq_event_t* e)
{
    (void) s;
    (void) e;
    return 0;
}
int snd_seq_get_any_client_info (snd_seq_t* s, int c, snd_seq_client_info_t* i)
{
    (void) s;
    (void) c;
    (void) i;
    return -ENOENT;
}
int snd_seq_get_any_port_info (snd_seq_t* s, int c, int p, snd_seq_port_info_t* i)
{
    (void) s;
    (void) c;
    (void) p;
    (void) i;
    return -ENOENT;
}
int snd_seq_get_port_info (snd_seq_t* s, int p, snd_seq_port_info_t* i)
{
    (void) s;
    (void) p;
    (void) i;
    return -ENOENT;
}
int snd_seq_set_port_info (snd_seq_t* s, int p, snd_seq_port_info_t* i)
{
    (void) s;
    (void) p;
    (void) i;
    return 0;
}
int snd_seq_get_queue_status (snd_seq_t* s, int q, snd_seq_queue_status_t* st)
{
    (void) s;
    (void) q;
    memset (st, 0, snd_seq_queue_status_sizeof());
    return 0;
}
int snd_seq_get_queue_tempo (snd_seq_t* s, int q, snd_seq_queue_tempo_t* t)
{
    (void) s;
    (void) q;
    memset (t, 0, snd_seq_queue_tempo_sizeof());
    return 0;
}
int snd_seq_set_queue_tempo (snd_seq_t* s, int q, snd_seq_queue_tempo_t* t)
{
    (void) s;
    (void) q;
    (void) t;
    return 0;
}
int snd_seq_set_queue_timer (snd_seq_t* s, int q, snd_seq_queue_timer_t* t)
{
    (void) s;
    (void) q;
    (void) t;
    return 0;
}
int snd_seq_poll_descriptors_count (snd_seq_t* s, short e)
{
    (void) s;
    (void) e;
    return 0;
}
int snd_seq_poll_descriptors (snd_seq_t* s, struct pollfd* p, unsigned int n, short e)
{
    (void) s;
    (void) p;
    (void) n;
    (void) e;
    return 0;
}
int snd_seq_query_next_client (snd_seq_t* s, snd_seq_client_info_t* i)
{
    (void) s;
    (void) i;
    return -ENOENT;
}
int snd_seq_query_next_port (snd_seq_t* s, snd_seq_port_info_t* i)
{
    (void) s;
    (void) i;
    return -ENOENT;
}
int snd_seq_query_port_subscribers (snd_seq_t* s, snd_seq_query_subscribe_t* q)
{
    (void) s;
    (void) q;
    return -ENOENT;
}
int snd_seq_remove_events (snd_seq_t* s, snd_seq_remove_events_t* r)
{
    (void) s;
    (void) r;
    return 0;
}
int snd_seq_subscribe_port (snd_seq_t* s, snd_seq_port_subscribe_t* p)
{
    (void) s;
    (void) p;
    return 0;
}
int snd_seq_unsubscribe_port (snd_seq_t* s, snd_seq_port_subscribe_t* p)
{
    (void) s;
    (void) p;
    return 0;
}
