// The support window's QR code: the PNG image of TAMOGATAS_URL in Base64, one line.
// Made by scripts/qr_keszit; run it again if the link changes.
#pragma once

namespace varkonda {

// 420 × 420 px, 1 bit per pixel, palette white and #111111, not interlaced (421 bytes).
inline constexpr char QR_B64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAaQAAAGkAQMAAABEgsN2AAAABlBMVEX///8RERFxTxnbAAABWklEQVR42u3bWw6DIBCFYXfA/"
    "nfJDuhl6HBQtG0cbB/+E9OY6vdGZgR0WQghhBBCCCHkP5OKx87tTzvaJRRqstKTZg2u7kGh5im97X6eFzu6SyjUZUqLKgr1U/WopXl0CYWaqpQ/7//"
    "uGQCFilA6u1kdH86JUKizqk9t4jaAPw4KdVYleZ7MUjO9rafdZwAUKljZ5FqaeF32sRl3QaEmK3mG9Ml1Xe3RqyjUVLUqoTpuS9H/"
    "Uaipyopk+"
    "31V0TqY92fZKFSY8hE76uxt8QeFmqrSq4P7ba4OuzkKFak2nd3LqdlxN0ehYpV0827zJbV17wFEoWLVcAWyX3t8X0VRqJNqsxuor4qhUJeprpXnZTt"
    "6h7UXhQpWm7cW22pPQaF+oNrnLfoiNwp1pZI9Qd+PPtjLRqEiVb/"
    "Uo4N2950xFCparb429R3AugWT38+JUKizihBCCCGEEEL+JTf+ylk50HqzdQAAAABJRU5ErkJggg==";

} // namespace varkonda
