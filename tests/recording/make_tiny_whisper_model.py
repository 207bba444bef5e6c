#!/usr/bin/python3
"""Writes a tiny multilingual Whisper model in ggml format with random
weights: one encoder and one decoder layer of width 64. It loads and decodes
like a real model, so the tests exercise the real engine code path; what it
"hears" is noise."""
import struct
import sys

import numpy as np

N_VOCAB = 51865  # the multilingual vocabulary size: language tokens exist
N_AUDIO_CTX, N_TEXT_CTX = 1500, 64
STATE, HEADS, LAYERS, N_MELS = 64, 2, 1, 80


def main(path, seed):
    rng = np.random.default_rng(seed)
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 0x67676D6C))
        f.write(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, STATE, HEADS, LAYERS, N_TEXT_CTX, STATE, HEADS, LAYERS,
                            N_MELS, 1))  # ftype 1: matrices in 16-bit floats, as the real models
        filters = rng.random((N_MELS, 201), dtype=np.float32) * 0.01
        f.write(struct.pack("<ii", N_MELS, 201))
        f.write(filters.astype("<f4").tobytes())
        syllables = [chr(0xAC00 + i * 11).encode() for i in range(1000)]
        f.write(struct.pack("<i", len(syllables)))
        for token in syllables:
            f.write(struct.pack("<I", len(token)))
            f.write(token)

        def tensor(name, ne, kind="random", half=False):
            if isinstance(kind, np.ndarray):
                data = kind.astype(np.float32)
            elif kind == "ones":
                data = np.ones(ne[::-1], dtype=np.float32)
            elif kind == "zeros":
                data = np.zeros(ne[::-1], dtype=np.float32)
            else:
                data = (rng.standard_normal(ne[::-1]) * 0.02).astype(np.float32)
            encoded = name.encode()
            f.write(struct.pack("<iii", len(ne), len(encoded), 1 if half else 0))
            f.write(struct.pack("<%di" % len(ne), *ne))
            f.write(encoded)
            f.write(data.astype("<f2" if half else "<f4").tobytes())

        def block(prefix, cross):
            s = STATE
            tensor(prefix + "mlp_ln.weight", [s], "ones")
            tensor(prefix + "mlp_ln.bias", [s], "zeros")
            tensor(prefix + "mlp.0.weight", [s, 4 * s], half=True)
            tensor(prefix + "mlp.0.bias", [4 * s], "zeros")
            tensor(prefix + "mlp.2.weight", [4 * s, s], half=True)
            tensor(prefix + "mlp.2.bias", [s], "zeros")
            parts = ["attn"] + (["cross_attn"] if cross else [])
            for part in parts:
                tensor(prefix + part + "_ln.weight", [s], "ones")
                tensor(prefix + part + "_ln.bias", [s], "zeros")
                tensor(prefix + part + ".query.weight", [s, s], half=True)
                tensor(prefix + part + ".query.bias", [s], "zeros")
                tensor(prefix + part + ".key.weight", [s, s], half=True)
                tensor(prefix + part + ".value.weight", [s, s], half=True)
                tensor(prefix + part + ".value.bias", [s], "zeros")
                tensor(prefix + part + ".out.weight", [s, s], half=True)
                tensor(prefix + part + ".out.bias", [s], "zeros")

        tensor("encoder.positional_embedding", [STATE, N_AUDIO_CTX])
        tensor("encoder.conv1.weight", [3, N_MELS, STATE], half=True)
        tensor("encoder.conv1.bias", [1, STATE], "zeros")
        tensor("encoder.conv2.weight", [3, STATE, STATE], half=True)
        tensor("encoder.conv2.bias", [1, STATE], "zeros")
        tensor("encoder.ln_post.weight", [STATE], "ones")
        tensor("encoder.ln_post.bias", [STATE], "zeros")
        for i in range(LAYERS):
            block("encoder.blocks.%d." % i, False)
        tensor("decoder.positional_embedding", [STATE, N_TEXT_CTX])
        # The decoder's last norm gives every position the same output, and the
        # end-of-text token alone points along it: each window ends at once, so
        # the tests spend their time in the engine's own work, not in noise.
        direction = np.zeros(STATE, dtype=np.float32)
        direction[0] = 1
        embedding = (rng.standard_normal((N_VOCAB, STATE)) * 0.02).astype(np.float32)
        embedding[50257] = 20 * direction  # end of text in the multilingual vocabulary
        tensor("decoder.token_embedding.weight", [STATE, N_VOCAB], embedding, half=True)
        tensor("decoder.ln.weight", [STATE], "zeros")
        tensor("decoder.ln.bias", [STATE], direction)
        for i in range(LAYERS):
            block("decoder.blocks.%d." % i, True)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
