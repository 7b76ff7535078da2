// module sound
